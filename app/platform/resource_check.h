#pragma once
// TResourceCheck: what the program costs the machine, read from the kernel's own accounts:
//   CPU time of the process ......... /proc/self/stat (user and system time, clock ticks)
//   its memory ...................... /proc/self/status (VmRSS; RssAnon + VmSwap)
//   the machine's memory ............ /proc/meminfo
//   the processor's clock ........... cpufreq of cpu0 in /sys, else "cpu MHz" of /proc/cpuinfo
//
// Figures that cannot be read come back as -1 (the clock as -1 MHz); nothing here throws.
//
// Threads: one instance belongs to one thread at a time (the CPU counter keeps the last reading).
// No Qt, no locks: the resource loop reads it on its worker thread.

#include <cstdint>
#include <functional>
#include <string>

namespace ergolux {

// The machine's memory in bytes; -1 for a figure that could not be read.
struct TMemoryStatus {
    double totalPhys = -1;      // MemTotal
    double availPhys = -1;      // MemAvailable (older kernels: MemFree + Buffers + Cached)
    double totalPageFile = -1;  // what can be committed at most: MemTotal + SwapTotal
    double availPageFile = -1;  // of that still free: MemAvailable + SwapFree
    double totalVirtual = -1;   // the process's address space (47 bits of user space on x86-64)
    double availVirtual = -1;   // of that not mapped yet: totalVirtual - VmSize
};

// One reading of everything the resource displays show.
struct TResourceSample {
    double cpuUsage = 0;       // per cent of one processor since the last reading, at most 100
    int cpuMHz = -1;           // current clock of processor 0
    double workingSet = -1;    // resident memory of the process (VmRSS), bytes
    double privateBytes = -1;  // the process's own memory: resident anonymous + swapped out, bytes
    TMemoryStatus memory;
};

class TResourceCheck {
public:
    // Where the kernel's accounts are read; tests point them at files of their own.
    struct Sources {
        std::string procSelf = "/proc/self";
        std::string procRoot = "/proc";
        std::string cpuFreq = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq";
    };
    // Milliseconds of a monotonic clock; tests give their own.
    using TickClock = std::function<std::uint64_t()>;

    // The usage counter starts now (the first TGetCPUUsage covers the time from here).
    TResourceCheck();
    explicit TResourceCheck(Sources sources, TickClock clock = {});

    // CPU usage of the process in per cent of one processor since the last call (a busy process
    // on several cores can exceed 100). Calls less than 250 ms apart return the last value.
    double TGetCPUUsageUnlimited();
    // The same, at most 100; 0 when the process's CPU times cannot be read.
    double TGetCPUUsage();
    // Current clock of processor 0 in MHz, or -1.
    int GetCPUFrequency() const;
    // Resident memory of the process in bytes (VmRSS), or -1.
    double GetMemoryUsageOfCurrentProcess() const;
    // The process's own memory in bytes (resident anonymous pages and what is swapped out), or -1.
    double GetPageFileUsageOfCurrentProcess() const;
    TMemoryStatus GetMemoryStatus() const;
    // Everything at once (the CPU usage as TGetCPUUsage).
    TResourceSample Sample();

    int CpuCount() const { return cpuCount_; }

    // The process's user plus system CPU time in milliseconds, read from <procSelf>/stat; -1
    // when it cannot be read. Public for tests.
    double ProcessCpuMs() const;
    // A "Key:   1234 kB" line of a /proc file, in bytes; -1 when the key is missing.
    static double ReadKibibytes(const std::string& file, const std::string& key);

    static constexpr std::uint64_t MinUpdateMs = 250;

private:
    std::uint64_t now() const;

    Sources sources_;
    TickClock clock_;
    int cpuCount_ = 1;
    long ticksPerSecond_ = 100;
    // The usage counter: CPU time and tick at the last update, and the usage then computed.
    bool counterValid_ = false;
    double oldCpuMs_ = 0;
    std::uint64_t lastUpdateTime_ = 0;
    float lastUsage_ = 0;
};

}  // namespace ergolux
