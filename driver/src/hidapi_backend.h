// The HID back end for real meters: hidapi (hidraw) for enumeration, strings, reading and
// writing, libudev for arrival/removal events and for "still being set up".
#pragma once

#include <memory>

#include "hid_backend.h"

namespace sorvik {

// Null when hidapi cannot be initialised (the simulated bus still works then).
std::unique_ptr<IHidController> MakeHidapiController();

}  // namespace sorvik
