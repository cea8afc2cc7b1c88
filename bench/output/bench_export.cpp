// Text export of N pulses (default 1,000,000) against awk printing the same lines from the same
// values, medians of several runs; then the ".xlsx" export of N pulses with its peak memory,
// each size in a child process of its own so that the peaks do not mix.
//
// Goal: the text export takes at most 0.2 x awk's time; the workbook export's memory does not
// grow with the number of pulses.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/kiv_export.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// awk gets the same values as text with every digit, and prints the export's line format.
// Rounding to milliseconds: half to even of the whole date-time, like the export.
constexpr const char* kAwkProgram = R"AWK(
BEGIN { ORS = "\r\n" }
{
    ms = $1 * 86400000
    r = int(ms); f = ms - r
    if (f > 0.5 || (f == 0.5 && r % 2 == 1)) r++
    t = r % 86400000
    printf "%02d:%02d:%02d.%03d;%.3f%s", int(t / 3600000), int(t / 60000) % 60, int(t / 1000) % 60, t % 1000, $2, ORS
}
)AWK";

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

long CurrentRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void MakePulses(std::size_t n, std::vector<float>& energies, std::vector<double>& times) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<float> energy(0.1f, 500.0f);
    energies.resize(n);
    times.resize(n);
    double t = 45356.0 + 8.0 / 24.0;
    for (std::size_t i = 0; i < n; ++i) {
        energies[i] = static_cast<float>(energy(rng));  // meters deliver 32-bit floats
        times[i] = t;
        t += (1.0 + static_cast<double>(i % 7)) / 86400000.0;  // about 4 ms apart
    }
}

// Runs the workbook export of n pulses in a child process; prints its time and peak memory.
void WorkbookInChild(std::size_t n, const fs::path& folder) {
    std::fflush(stdout);  // else the child prints the parent's buffered lines again
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<float> energies;
        std::vector<double> times;
        MakePulses(n, energies, times);
        const long before = CurrentRssKb();
        const auto start = Clock::now();
        ergolux::TKivExport::WriteWorkbookFile((folder / "bench.xlsx").string(), energies, times);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = PeakRssKb();
        std::printf(
            "xlsx export %8zu pulses: %6.2f s, file %6.1f MB, RSS with data %6.1f MB, peak %6.1f MB, "
            "peak above data %6.1f MB\n",
            n, seconds, fs::file_size(folder / "bench.xlsx") / 1048576.0, before / 1024.0, peak / 1024.0,
            (peak - before) / 1024.0);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const fs::path folder = fs::temp_directory_path() / ("ergolux-bench-export-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::vector<float> energies;
    std::vector<double> times;
    MakePulses(n, energies, times);
    {
        std::FILE* f = std::fopen((folder / "values.txt").c_str(), "w");
        for (std::size_t i = 0; i < n; ++i) std::fprintf(f, "%.17g %.17g\n", times[i], energies[i]);
        std::fclose(f);
        std::ofstream(folder / "export.awk") << kAwkProgram;
    }
    const std::string awkCommand = "LC_ALL=C awk -f '" + (folder / "export.awk").string() + "' '" +
                                   (folder / "values.txt").string() + "' > '" + (folder / "awk.txt").string() + "'";

    std::vector<double> ours, awk;
    for (int r = 0; r < runs; ++r) {
        auto start = Clock::now();
        ergolux::TKivExport::WriteTextFile((folder / "export.txt").string(), energies, times, '.');
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        start = Clock::now();
        if (std::system(awkCommand.c_str()) != 0) {
            std::fprintf(stderr, "awk failed\n");
            return 1;
        }
        awk.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }

    // Same lines? (awk's %.3f rounds exact binary halves to even, the export away from zero.)
    std::string a = ReadFile(folder / "export.txt"), b = ReadFile(folder / "awk.txt");
    std::size_t differing = 0;
    std::string example;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const std::size_t ei = a.find('\n', i), ej = b.find('\n', j);
        if (a.compare(i, ei - i, b, j, ej - j) != 0 && differing++ == 0)
            example = " (e.g. " + a.substr(i, ei - i - 1) + " / " + b.substr(j, ej - j - 1) + ")";
        i = ei + 1;
        j = ej + 1;
    }

    const double mo = Median(ours), ma = Median(awk);
    std::printf(
        "text export %zu pulses, %d runs (medians): export %.3f s, awk %.3f s, ratio %.3f (goal <= 0.2); "
        "%zu bytes; lines differing from awk: %zu%s\n",
        n, runs, mo, ma, mo / ma, a.size(), differing, example.c_str());
    std::string().swap(a);  // the workbook children should not carry them
    std::string().swap(b);

    WorkbookInChild(n / 10, folder);
    WorkbookInChild(n, folder);

    fs::remove_all(folder);
    return 0;
}
