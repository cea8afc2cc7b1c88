#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, `kill`, the end of a session, the terminal
// that started the program closed) reach the program's Qt event loop as a call of OnSignal instead
// of ending it, so that a recording stops and is saved, or a window closes with its questions. The
// signal handler only writes the signal's number to a pipe that a socket notifier of the creating
// thread watches. The handlers that were there before come back when the object goes; one object
// at a time.
//
// SIGXFSZ (a write past the file-size limit, `ulimit -f`) would end the process in the middle of
// a save, losing every pulse; ignored, the write fails with EFBIG and the save's own failure path
// runs (message, a save elsewhere, the automatic save kept). IgnoreFileSizeSignal does that for
// the whole process, at its start.
//
//   TTerminationSignals signals;
//   signals.OnSignal = [&] { window.close(); };

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace ergolux {

class TTerminationSignals {
public:
    TTerminationSignals();
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // Called on the creating thread for each signal.
    std::function<void()> OnSignal;
    // A signal came (stays true from the first one).
    bool Requested() const { return requested_; }
    // The last signal that came (SIGINT, SIGTERM, SIGHUP), 0 before any.
    int Signal() const { return signal_; }
    // "SIGINT", "SIGTERM", "SIGHUP".
    static const char* SignalName(int signal);

    static void IgnoreFileSizeSignal();

private:
    static void handler(int);
    static inline volatile int writeFd_ = -1;
    int fds_[2] = {-1, -1};
    struct sigaction oldInt_ {
    }, oldTerm_{}, oldHup_{};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool requested_ = false;
    int signal_ = 0;
};

}  // namespace ergolux
