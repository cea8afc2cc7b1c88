// The HID back end for real meters: hidapi (hidraw) for enumeration, strings, reading and
// writing, libudev for arrival/removal events and for "still being set up".
#pragma once

#include <memory>

#include "hid_backend.h"

namespace sorvik {

// Null when hidapi cannot be initialised (the simulated bus still works then), or after
// ReleaseHidapi.
std::unique_ptr<IHidController> MakeHidapiController();
// Frees hidapi's process-wide state (hid_exit), which would otherwise be lost when the library is
// unloaded. Called once, when the library goes, after every controller and device is gone.
void ReleaseHidapi();

}  // namespace sorvik
