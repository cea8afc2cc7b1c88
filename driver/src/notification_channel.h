// The notification channel of a driver object: a caller-owned file descriptor (pipe or socket
// write end) that receives one 12-byte record per notification. Posting never blocks and never
// lets SIGPIPE reach the process.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvik {

class TNotificationChannel {
public:
    // `fd` <= 0 closes the channel. The descriptor is made non-blocking; one that is not open, or
    // that does not read back as non-blocking (unless it is a socket), closes the channel too.
    // Returns whether the channel is open.
    bool SetTarget(int fd);
    bool IsOpen() const;
    // Writes one record; a full pipe, a closed reader or a bad descriptor drops it. True when the
    // record was written whole.
    bool Post(uint32_t message, uint32_t code, int32_t handle) const;

    // Threads that the library owns call this once: they keep SIGPIPE blocked for good, so their
    // posts need no per-write signal handling.
    static void BlockSignalsInLibraryThread();

private:
    // fd in the low 32 bits, bit 32 set when it is a socket; 0 when closed.
    std::atomic<uint64_t> target_{0};
};

}  // namespace sorvik
