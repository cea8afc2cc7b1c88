#include "platform/resource_check.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/test_files.h"

namespace {

using ergolux::TResourceCheck;
using ergolux::test::TempFolder;
using ergolux::test::WriteFile;

// A /proc of our own: the process's stat and status and the machine's meminfo, cpuinfo, cpufreq.
class FakeProc {
public:
    TempFolder tmp{"ergolux-resources"};
    std::uint64_t nowMs = 10000;

    TResourceCheck::Sources Sources() const { return {tmp / "self", tmp.path(), tmp / "scaling_cur_freq"}; }
    std::unique_ptr<TResourceCheck> Probe() {
        return std::make_unique<TResourceCheck>(Sources(), [this] { return nowMs; });
    }
    // CPU times in milliseconds, written as the kernel writes them: clock ticks, after a command
    // name that holds blanks and brackets.
    void SetCpuMs(long userMs, long systemMs) const {
        const long hz = ::sysconf(_SC_CLK_TCK);
        WriteFile(tmp / "self/stat", "4242 (ergolux (x) 1) S 1 4242 4242 0 -1 4194560 5000 0 0 0 " +
                                         std::to_string(userMs * hz / 1000) + " " +
                                         std::to_string(systemMs * hz / 1000) + " 0 0 20 0 9 0 100 0 0\n");
    }
};

TEST(ResourceCheckTest, CpuUsageIsCpuTimeOverElapsedTimeAndHoldsFor250Ms) {
    FakeProc proc;
    proc.SetCpuMs(1000, 500);
    auto probe = proc.Probe();

    struct Step {
        std::uint64_t atMs;
        long userMs, systemMs;
        double unlimited, limited;
    };
    const Step steps[] = {
        {11000, 1800, 700, 100.0, 100.0},   // one second of CPU in one second
        {11200, 2000, 900, 100.0, 100.0},   // 200 ms later: the last value, not 200 %
        {12000, 2100, 900, 50.0, 50.0},     // 500 ms of CPU since the update at 11000
        {13000, 3100, 1900, 200.0, 100.0},  // two busy cores: 200 % of one, shown as at most 100
        {14000, 3100, 1900, 0.0, 0.0},
    };
    for (const Step& s : steps) {
        proc.nowMs = s.atMs;
        proc.SetCpuMs(s.userMs, s.systemMs);
        // One call decides; a second one at the same moment repeats it.
        EXPECT_NEAR(probe->TGetCPUUsageUnlimited(), s.unlimited, 0.01) << "at " << s.atMs;
        EXPECT_NEAR(probe->TGetCPUUsage(), s.limited, 0.01) << "at " << s.atMs;
    }
}

TEST(ResourceCheckTest, MemoryFiguresComeFromStatusAndMeminfo) {
    FakeProc proc;
    proc.SetCpuMs(0, 0);
    WriteFile(proc.tmp / "self/status",
              "Name:\tergolux\nVmSize:\t  1048576 kB\nVmRSSx:\t 1 kB\nVmRSS:\t   204800 kB\n"
              "RssAnon:\t  150000 kB\nVmSwap:\t    1000 kB\n");
    WriteFile(proc.tmp / "meminfo",
              "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n"
              "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
    WriteFile(proc.tmp / "scaling_cur_freq", "2400123\n");
    auto probe = proc.Probe();
    EXPECT_EQ(probe->GetMemoryUsageOfCurrentProcess(), 204800.0 * 1024);
    EXPECT_EQ(probe->GetPageFileUsageOfCurrentProcess(), 151000.0 * 1024);
    const ergolux::TMemoryStatus m = probe->GetMemoryStatus();
    EXPECT_EQ(m.totalPhys, 16000000.0 * 1024);
    EXPECT_EQ(m.availPhys, 8000000.0 * 1024);
    EXPECT_EQ(m.totalPageFile, 18000000.0 * 1024);
    EXPECT_EQ(m.availPageFile, 9500000.0 * 1024);
    EXPECT_EQ(m.availVirtual, m.totalVirtual - 1048576.0 * 1024);
    EXPECT_EQ(probe->GetCPUFrequency(), 2400);

    // Without cpufreq (virtual machines): the clock of /proc/cpuinfo; without MemAvailable (old
    // kernels): free + buffers + cache.
    std::filesystem::remove(proc.tmp / "scaling_cur_freq");
    WriteFile(proc.tmp / "cpuinfo", "processor\t: 0\ncpu family\t: 6\ncpu MHz\t\t: 2096.627\n");
    WriteFile(proc.tmp / "meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\n");
    EXPECT_EQ(probe->GetCPUFrequency(), 2097);
    EXPECT_EQ(probe->GetMemoryStatus().availPhys, 420.0 * 1024);
}

TEST(ResourceCheckTest, WhatCannotBeReadIsMinusOne) {
    FakeProc proc;  // nothing written
    auto probe = proc.Probe();
    const ergolux::TResourceSample s = probe->Sample();
    EXPECT_EQ(s.cpuUsage, 0.0);
    EXPECT_EQ(s.cpuMHz, -1);
    EXPECT_EQ(s.workingSet, -1.0);
    EXPECT_EQ(s.privateBytes, -1.0);
    EXPECT_EQ(s.memory.totalPhys, -1.0);
    EXPECT_EQ(s.memory.availPhys, -1.0);
    EXPECT_EQ(s.memory.availPageFile, -1.0);
    // A stat line cut short is no reading either.
    WriteFile(proc.tmp / "self/stat", "4242 (ergolux) S 1 2 3\n");
    EXPECT_EQ(probe->ProcessCpuMs(), -1.0);
}

// The real kernel's figures, as this process reads them straight from /proc.
TEST(ResourceCheckTest, FiguresArePlausibleAgainstProcReadDirectly) {
    TResourceCheck probe;
    const double rssBefore = TResourceCheck::ReadKibibytes("/proc/self/status", "VmRSS");
    const double workingSet = probe.GetMemoryUsageOfCurrentProcess();
    const double rssAfter = TResourceCheck::ReadKibibytes("/proc/self/status", "VmRSS");
    ASSERT_GT(rssBefore, 0);
    EXPECT_GE(workingSet, std::min(rssBefore, rssAfter) * 0.5);
    EXPECT_LE(workingSet, std::max(rssBefore, rssAfter) * 2);
    EXPECT_GT(probe.GetPageFileUsageOfCurrentProcess(), 0);
    EXPECT_LE(probe.GetPageFileUsageOfCurrentProcess(), workingSet * 2 + 64e6);

    const ergolux::TMemoryStatus m = probe.GetMemoryStatus();
    EXPECT_EQ(m.totalPhys, TResourceCheck::ReadKibibytes("/proc/meminfo", "MemTotal"));
    EXPECT_GT(m.availPhys, 0);
    EXPECT_LE(m.availPhys, m.totalPhys);
    EXPECT_GE(m.totalPageFile, m.totalPhys);
    EXPECT_GT(m.availVirtual, 0);

    // The CPU time agrees with the process clock of the C library (to a few clock ticks).
    std::atomic<double> sink = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) sink = sink + 1.0;
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    const double libcMs = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    EXPECT_NEAR(probe.ProcessCpuMs(), libcMs, 60.0);
    const double usage = probe.TGetCPUUsage();
    EXPECT_GT(usage, 0.0);
    EXPECT_LE(usage, 100.0);
    EXPECT_GE(probe.CpuCount(), 1);
    EXPECT_TRUE(probe.GetCPUFrequency() == -1 || probe.GetCPUFrequency() > 100);
}

}  // namespace
