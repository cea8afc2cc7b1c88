// Statistics over 10,000,000 pulses: TKivStats::Calculate (copy of the range, minimum, maximum,
// mean, sample standard deviation) against numpy's mean and std(ddof=1) on the same values.
// Both sides time only the computation; medians of several runs.
//   bench_calculate [pulses] [runs]

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data/energy.h"

namespace {

// An even count returns the upper of the two middle values, without averaging; for example, {1, 2,
// 4, 7} gives 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t pulses = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10'000'000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 9;

    // A fixed seed gives the same energies on every run.
    std::mt19937 gen(1);
    std::normal_distribution<float> energy(250.0f, 3.0f);
    std::vector<float> e(pulses);
    std::vector<double> t(pulses);
    for (std::size_t i = 0; i < pulses; ++i) {
        e[i] = energy(gen);
        t[i] = 45123.0 + static_cast<double>(i) * 1e-6;
    }
    ergolux::TEnergy series;
    series.AddValues(e, t);

    std::vector<double> ours;
    ergolux::TKivStats& stats = series.Stats();
    for (int r = 0; r < runs + 1; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // A failed calculation ends the program with status 1 before anything is printed.
        if (!stats.Calculate(1, static_cast<int>(pulses))) return 1;
        const auto t1 = std::chrono::steady_clock::now();
        if (r > 0) ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());  // first run warms
    }
    // RelStdDev is a percentage of the mean, so it is turned back into an absolute deviation; for
    // example, 1.2 at a mean of 250 gives 3.0.
    const double sd = stats.RelStdDev * stats.Mean / 100.0;

    // numpy on the very same doubles.
    char dir[] = "/tmp/ergolux-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    const std::string values = std::string(dir) + "/values.f8";
    if (FILE* f = std::fopen(values.c_str(), "wb")) {
        // The series' stored doubles are written raw, one sizeof(double) each, and read back by
        // numpy as '<f8' on a little-endian host, so both sides work on the same values.
        std::fwrite(series.Energies().data(), sizeof(double), pulses, f);
        std::fclose(f);
    }
    // The script mirrors the C++ loop: runs + 1 passes with the first dropped, timed with
    // perf_counter. It prints the median in ms, then the mean and standard deviation, on one line.
    const std::string script =
        "import numpy as np, time, statistics\n"
        "a = np.fromfile('" +
        values +
        "', dtype='<f8')\n"
        "ts = []\n"
        "for r in range(" +
        std::to_string(runs + 1) +
        "):\n"
        "    t0 = time.perf_counter(); m = a.mean(); s = a.std(ddof=1); t1 = time.perf_counter()\n"
        "    if r > 0: ts.append((t1 - t0) * 1000)\n"
        "print(statistics.median(ts), m, s)\n";
    const std::string scriptFile = std::string(dir) + "/stats.py";
    if (FILE* f = std::fopen(scriptFile.c_str(), "w")) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    double numpyMs = -1, numpyMean = 0, numpySd = 0;
    if (FILE* p = ::popen(("/usr/bin/python3 " + scriptFile).c_str(), "r")) {
        // Anything other than three numbers, such as when python3 or numpy is missing or the
        // script fails, leaves numpyMs at -1, and numpy is then reported as not available.
        if (std::fscanf(p, "%lf %lf %lf", &numpyMs, &numpyMean, &numpySd) != 3) numpyMs = -1;
        ::pclose(p);
    }
    // Both files are removed first, because rmdir only removes an empty folder.
    std::remove(values.c_str());
    std::remove(scriptFile.c_str());
    ::rmdir(dir);

    const double oursMs = median(ours);
    std::printf("Statistics over %zu pulses, median of %d runs\n", pulses, runs);
    std::printf("%-34s %10s %16s %16s\n", "", "ms", "mean", "std dev");
    std::printf("%-34s %10.2f %16.10f %16.10f\n", "TKivStats::Calculate", oursMs, stats.Mean, sd);
    if (numpyMs >= 0) {
        std::printf("%-34s %10.2f %16.10f %16.10f\n", "numpy mean + std(ddof=1)", numpyMs, numpyMean, numpySd);
        std::printf("ratio ours / numpy: %.2f (goal: at most 1.0)\n", oursMs / numpyMs);
    } else {
        std::printf("numpy: not available (/usr/bin/python3 with python3-numpy)\n");
    }
    return 0;
}
