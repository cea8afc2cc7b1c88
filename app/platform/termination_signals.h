#pragma once
// SIGINT and SIGTERM (Ctrl+C in a terminal, the end of a session, `kill`) reach the program's Qt
// event loop as a call of OnSignal instead of ending it, so that a recording stops and is saved,
// or a window closes with its questions. The signal handler only writes to a pipe that a socket
// notifier of the creating thread watches. The handlers that were there before come back when the
// object goes; one object at a time.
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

private:
    static void handler(int);
    static inline volatile int writeFd_ = -1;
    int fds_[2] = {-1, -1};
    struct sigaction oldInt_ {
    }, oldTerm_{};
    std::unique_ptr<QSocketNotifier> notifier_;
    bool requested_ = false;
};

}  // namespace ergolux
