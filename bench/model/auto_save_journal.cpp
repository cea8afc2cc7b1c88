// The cost of one automatic save while recording: the journal's append of the pulses of one
// interval, on measurements of several lengths, against writing the whole measurement as a
// measurement file (what an automatic save did before the journal). The journal's cost must
// follow the new pulses only, not the length of the recording.
//
// Shapes: even (1 ms apart, gaussian energies), jittered (1..5 ms apart), constant (one energy).
// Each figure is the median of `runs` appends (each one flushed to the disk) against one whole save.
//
// Usage: bench_auto_save_journal [new pulses per interval] [runs] [lengths...]
//        (defaults 60000 = one minute at 1,000 pulses/s, 5 runs, lengths 1e5 1e6 1e7)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/energy.h"
#include "model/auto_save_journal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Fill(ergolux::TEnergy& m, long long n, const std::string& shape, std::mt19937& random) {
    std::normal_distribution<double> energy(100.0, 2.0);
    std::uniform_int_distribution<int> gap(1, 5);
    std::vector<float> e;
    std::vector<double> t;
    double time = m.Count() > 0 ? m.LastTime() : 46000.0;
    for (long long done = 0; done < n;) {
        const long long chunk = std::min<long long>(n - done, 1 << 20);
        e.resize(static_cast<std::size_t>(chunk));
        t.resize(static_cast<std::size_t>(chunk));
        for (long long i = 0; i < chunk; ++i) {
            time += (shape == "jittered" ? gap(random) : 1) / 86400000.0;
            e[static_cast<std::size_t>(i)] = shape == "constant" ? 100.0f : static_cast<float>(energy(random));
            t[static_cast<std::size_t>(i)] = time;
        }
        m.AddValues(e, t);
        done += chunk;
    }
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
    const long long fresh = argc > 1 ? std::atoll(argv[1]) : 60000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<long long> lengths;
    for (int i = 3; i < argc; ++i) lengths.push_back(std::atoll(argv[i]));
    if (lengths.empty()) lengths = {100000, 1000000, 10000000};
    const fs::path folder = fs::temp_directory_path() / "ergolux-bench-journal";
    fs::create_directories(folder);
    std::printf("%-9s %12s %12s %14s %14s %8s\n", "shape", "length", "new pulses", "append ms", "whole save ms",
                "ratio");
    for (const std::string shape : {"even", "jittered", "constant"}) {
        for (const long long length : lengths) {
            std::mt19937 random(1);
            ergolux::TEnergy m;
            Fill(m, length, shape, random);
            ergolux::TAutoSaveJournal journal;
            std::string error;
            const std::string path = (folder / "bench.journal").string();
            if (!journal.Start(path, m, error) || !journal.Append(m, error)) {
                std::fprintf(stderr, "journal: %s\n", error.c_str());
                return 1;
            }
            std::vector<double> appends;
            for (int r = 0; r < runs; ++r) {
                Fill(m, fresh, shape, random);
                const auto start = Clock::now();
                if (!journal.Append(m, error)) {
                    std::fprintf(stderr, "append: %s\n", error.c_str());
                    return 1;
                }
                appends.push_back(Seconds(start) * 1000.0);
            }
            std::sort(appends.begin(), appends.end());
            const auto start = Clock::now();
            if (!m.Save((folder / "whole").string(), error)) {
                std::fprintf(stderr, "save: %s\n", error.c_str());
                return 1;
            }
            const double whole = Seconds(start) * 1000.0;
            const double median = appends[appends.size() / 2];
            std::printf("%-9s %12lld %12lld %14.1f %14.1f %8.3f\n", shape.c_str(), length, fresh, median, whole,
                        median / whole);
            std::fflush(stdout);
        }
    }
    fs::remove_all(folder);
    return 0;
}
