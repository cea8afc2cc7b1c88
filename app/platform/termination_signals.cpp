#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ergolux {

TTerminationSignals::TTerminationSignals() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeFd_ = fds_[1];
    struct sigaction sa {};
    sa.sa_handler = &TTerminationSignals::handler;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char buf[16];
        while (::read(fds_[0], buf, sizeof buf) > 0) {
        }
        requested_ = true;
        if (OnSignal) OnSignal();
    });
}

TTerminationSignals::~TTerminationSignals() {
    if (!notifier_) return;
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    notifier_.reset();
    writeFd_ = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TTerminationSignals::handler(int) {
    const int saved = errno;
    if (writeFd_ >= 0) [[maybe_unused]]
        auto n = ::write(writeFd_, "s", 1);
    errno = saved;
}

}  // namespace ergolux
