#pragma once
// Freeze detection: a watchdog thread that notices when the main thread stops processing events.
// A timer on the watched thread beats once a second; when no beat has come for the timeout, a
// report headed "Freeze detected" with the main thread's backtrace (taken with the real-time
// signal SIGRTMIN+8) is appended to the bug-report file of TCrashReporter. One report per freeze;
// the program is not stopped, it may just be busy.
//
// Start, Stop and PauseFreezeCheck are called on the main thread, which runs a Qt event loop.

namespace ergolux {

class TFreezeWatchdog {
public:
    static constexpr int kDefaultTimeoutMs = 60000;

    // Watches the calling thread. Starting twice restarts with the new timeout.
    static void Start(int timeoutMs = kDefaultTimeoutMs);
    // Stops and joins the watchdog thread (also done at program end).
    static void Stop();
    // true: freezes are not reported until resumed (a long operation the user started);
    // false: resumed, the waiting starts afresh.
    static void PauseFreezeCheck(bool paused);
    static bool IsPaused();
    // Freeze reports written since Start.
    static int ReportCount();
};

}  // namespace ergolux
