#include "notification_channel.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "kiv_protocol.h"

namespace sorvik {

namespace {
thread_local bool t_libraryThread = false;
constexpr uint64_t kSocketBit = uint64_t{1} << 32;

// Writes to a pipe from a thread that may not have SIGPIPE blocked: block it for the write, and
// if the write raised it (reader gone) consume it before unblocking, unless one was already
// pending for other reasons. The host's signal dispositions stay untouched.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    return written;
}
}  // namespace

void TNotificationChannel::BlockSignalsInLibraryThread() {
    // Asynchronous signals belong to the host's own threads; faults stay deliverable so that a
    // crash handler still sees them.
    sigset_t set;
    sigfillset(&set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&set, fault);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    t_libraryThread = true;
}

bool TNotificationChannel::SetTarget(int fd) {
    if (fd <= 0) {
        target_.store(0);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {  // no open descriptor: nothing could be posted
        target_.store(0);
        return false;
    }
    const bool isSocket = S_ISSOCK(st.st_mode);
    // A write that could block would stall the read thread behind a reader that does not read:
    // the descriptor is used only once it reads back as non-blocking. A socket is written with
    // MSG_DONTWAIT, which never blocks whatever its flags.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) (void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int now = fcntl(fd, F_GETFL);
    const bool nonBlocking = now >= 0 && (now & O_NONBLOCK) != 0;
    if (!nonBlocking && !isSocket) {
        target_.store(0);
        return false;
    }
    target_.store(static_cast<uint32_t>(fd) | (isSocket ? kSocketBit : 0));
    return true;
}

bool TNotificationChannel::IsOpen() const { return target_.load(std::memory_order_relaxed) != 0; }

bool TNotificationChannel::Post(uint32_t message, uint32_t code, int32_t handle) const {
    const uint64_t target = target_.load(std::memory_order_acquire);
    if (target == 0) return false;
    const int fd = static_cast<int>(static_cast<uint32_t>(target));
    uint8_t record[12];
    protocol::WriteU32(record, message);
    protocol::WriteU32(record + 4, code);
    protocol::WriteU32(record + 8, static_cast<uint32_t>(handle));
    ssize_t written;
    if (target & kSocketBit) {
        // MSG_DONTWAIT: never block even if the caller cleared O_NONBLOCK again.
        written = send(fd, record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (t_libraryThread) {
        written = write(fd, record, sizeof record);
    } else {
        written = WriteWithoutSigpipe(fd, record, sizeof record);
    }
    return written == static_cast<ssize_t>(sizeof record);
}

}  // namespace sorvik
