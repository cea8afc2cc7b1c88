#include "platform/resource_check.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace ergolux {

namespace {

constexpr double kKiB = 1024.0;
// The user part of the address space a process can map: 47 bits on x86-64 (and the usual 48-bit
// configurations of other 64-bit machines leave at least that), 3 GiB on 32-bit systems.
constexpr double kUserAddressSpace = sizeof(void*) == 8 ? 140737488355328.0 : 3221225472.0;

std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The value after "Key:" on its line, as a number; nullopt-like -1 when the key is missing.
double ReadNumberAfterKey(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
        std::size_t i = key.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != ':') continue;  // a longer key that begins the same
        const char* start = line.c_str() + i + 1;
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        if (end == start) return -1;
        return value;
    }
    return -1;
}

}  // namespace

TResourceCheck::TResourceCheck() : TResourceCheck(Sources{}) {}

TResourceCheck::TResourceCheck(Sources sources, TickClock clock)
    : sources_(std::move(sources)), clock_(std::move(clock)) {
    const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
    cpuCount_ = cpus > 0 ? static_cast<int>(cpus) : 1;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    ticksPerSecond_ = ticks > 0 ? ticks : 100;
    // The counter: without the process's CPU times there is none, and the usage reads 0.
    lastUpdateTime_ = now();
    const double cpuMs = ProcessCpuMs();
    counterValid_ = cpuMs >= 0;
    oldCpuMs_ = counterValid_ ? cpuMs : 0;
}

std::uint64_t TResourceCheck::now() const { return clock_ ? clock_() : SteadyMs(); }

double TResourceCheck::ReadKibibytes(const std::string& file, const std::string& key) {
    const double kib = ReadNumberAfterKey(file, key);
    return kib < 0 ? -1 : kib * kKiB;
}

double TResourceCheck::ProcessCpuMs() const {
    std::ifstream in(sources_.procSelf + "/stat");
    std::string text;
    if (!std::getline(in, text)) return -1;
    // The command name in brackets may hold blanks and brackets itself: the fields that follow
    // begin after the last ')'. Field 3 (state) is the first of them; utime and stime are 14, 15.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> tokens;
    std::string token;
    while (tokens.size() < 13 && fields >> token) tokens.push_back(token);
    if (tokens.size() < 13) return -1;
    char* end = nullptr;
    const double user = std::strtod(tokens[11].c_str(), &end);
    if (*end) return -1;
    const double system = std::strtod(tokens[12].c_str(), &end);
    if (*end) return -1;
    return (user + system) * 1000.0 / static_cast<double>(ticksPerSecond_);
}

double TResourceCheck::TGetCPUUsageUnlimited() {
    if (!counterValid_) return 0;
    const std::uint64_t tick = now();
    const std::uint64_t elapsed = tick - lastUpdateTime_;
    if (elapsed < MinUpdateMs) return lastUsage_;
    lastUpdateTime_ = tick;
    const double cpuMs = ProcessCpuMs();
    if (cpuMs < 0) return lastUsage_;
    // CPU milliseconds per elapsed millisecond, in per cent of one processor.
    const double usage = std::max(0.0, cpuMs - oldCpuMs_) * 100.0 / static_cast<double>(elapsed);
    oldCpuMs_ = cpuMs;
    lastUsage_ = static_cast<float>(usage);
    return lastUsage_;
}

double TResourceCheck::TGetCPUUsage() { return std::min(100.0, TGetCPUUsageUnlimited()); }

int TResourceCheck::GetCPUFrequency() const {
    {
        std::ifstream in(sources_.cpuFreq);
        long long kHz = 0;
        if (in >> kHz && kHz > 0) return static_cast<int>((kHz + 500) / 1000);
    }
    // Virtual machines often have no cpufreq: the clock the kernel measured at boot.
    const double mhz = ReadNumberAfterKey(sources_.procRoot + "/cpuinfo", "cpu MHz");
    return mhz > 0 ? static_cast<int>(mhz + 0.5) : -1;
}

double TResourceCheck::GetMemoryUsageOfCurrentProcess() const {
    return ReadKibibytes(sources_.procSelf + "/status", "VmRSS");
}

double TResourceCheck::GetPageFileUsageOfCurrentProcess() const {
    const std::string status = sources_.procSelf + "/status";
    const double anon = ReadKibibytes(status, "RssAnon");
    if (anon < 0) return -1;
    const double swapped = ReadKibibytes(status, "VmSwap");
    return anon + std::max(0.0, swapped);
}

TMemoryStatus TResourceCheck::GetMemoryStatus() const {
    const std::string meminfo = sources_.procRoot + "/meminfo";
    TMemoryStatus m;
    m.totalPhys = ReadKibibytes(meminfo, "MemTotal");
    m.availPhys = ReadKibibytes(meminfo, "MemAvailable");
    if (m.availPhys < 0) {
        const double free = ReadKibibytes(meminfo, "MemFree");
        const double buffers = ReadKibibytes(meminfo, "Buffers");
        const double cached = ReadKibibytes(meminfo, "Cached");
        if (free >= 0) m.availPhys = free + std::max(0.0, buffers) + std::max(0.0, cached);
    }
    const double swapTotal = ReadKibibytes(meminfo, "SwapTotal");
    const double swapFree = ReadKibibytes(meminfo, "SwapFree");
    if (m.totalPhys >= 0) m.totalPageFile = m.totalPhys + std::max(0.0, swapTotal);
    if (m.availPhys >= 0) m.availPageFile = m.availPhys + std::max(0.0, swapFree);
    m.totalVirtual = kUserAddressSpace;
    const double mapped = ReadKibibytes(sources_.procSelf + "/status", "VmSize");
    if (mapped >= 0) m.availVirtual = std::max(0.0, kUserAddressSpace - mapped);
    return m;
}

TResourceSample TResourceCheck::Sample() {
    TResourceSample s;
    s.cpuUsage = TGetCPUUsage();
    s.cpuMHz = GetCPUFrequency();
    s.workingSet = GetMemoryUsageOfCurrentProcess();
    s.privateBytes = GetPageFileUsageOfCurrentProcess();
    s.memory = GetMemoryStatus();
    return s;
}

}  // namespace ergolux
