/*
 * Routes SIGINT, SIGTERM and SIGHUP through a pipe. The static handler writes the signal's number
 * as one byte, and a socket notifier on the read end drains it on the creating thread, keeps the
 * last number and calls OnSignal. The constructor saves the earlier handlers and the destructor
 * puts them back before closing the pipe.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ergolux {

void TTerminationSignals::IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

const char* TTerminationSignals::SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

TTerminationSignals::TTerminationSignals() {
    IgnoreFileSizeSignal();
    // Without a pipe no handler is installed and notifier_ stays null, so the destructor does
    // nothing.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeFd_ = fds_[1];
    struct sigaction sa {};
    sa.sa_handler = &TTerminationSignals::handler;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    ::sigaction(SIGHUP, &sa, &oldHup_);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        ssize_t n = 0;
        while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) signal_ = static_cast<unsigned char>(buf[n - 1]);
        requested_ = true;
        if (OnSignal) OnSignal();
    });
}

TTerminationSignals::~TTerminationSignals() {
    if (!notifier_) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    notifier_.reset();
    // Cleared before closing, so a late handler call skips the write.
    writeFd_ = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TTerminationSignals::handler(int signal) {
    // The handler's write may change errno under the interrupted code.
    const int saved = errno;
    const char number = static_cast<char>(signal);
    if (writeFd_ >= 0) [[maybe_unused]]
        auto n = ::write(writeFd_, &number, 1);
    errno = saved;
}

}  // namespace ergolux
