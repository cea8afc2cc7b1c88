#pragma once
// Long work for a program without a window to show its progress in (the command-line tool, tests
// of the model): the work runs on a thread of its own while the calling thread keeps turning its
// Qt event loop, user input excluded, so that timers run and pulses keep arriving. Without a Qt
// application there is no event loop to keep: the work runs on the calling thread.

#include <functional>

#include "port/user_interface.h"

namespace ergolux {

// Returns the work's result once it has ended; an exception escaping the work counts as false.
bool RunOffThread(const std::function<bool()>& work);
// The port's long work, where nobody sees its progress or can cancel it.
bool RunOffThread(const LongWork& work);

}  // namespace ergolux
