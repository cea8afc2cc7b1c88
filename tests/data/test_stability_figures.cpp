/*
 * Checks TStabilityFigures::Calculate on short built series whose figures are known exactly, on
 * input it must refuse (no pulses, zero mean, cancelled), and against a numpy script run on a
 * noisy drifting series. Time stamps are in days. Spread, bands, drift and drift change come out
 * as percentages of the mean, and the Allan deviations are fractions of the mean. The ramp's
 * peak-to-peak, for example, is 99 / 149.5 * 100 = 99 / 1.495.
 */
#include "data/stability_figures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ergolux {
namespace {

// hourly() adds i / 24 to this day value, so pulse i falls i hours after the first.
constexpr double kDay = 45000.0;  // a time stamp's day; pulses are hours apart below

std::vector<double> hourly(std::size_t n) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = kDay + static_cast<double>(i) / 24.0;
    return t;
}

void expectNear(double got, double want, const char* what, const std::string& name) {
    // The tolerance is 1e-9 relative to the expected value, but never smaller than 1e-9 absolute,
    // so expected values of zero can match.
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want))) << name << ": " << what;
}

TEST(StabilityFigures, RangesWithKnownFigures) {
    struct Case {
        std::string name;
        std::vector<float> energies;
        double mean, peakToPeak, median, p0135, p99865, band9545, band9973, driftPerHour, driftChange;
        std::vector<double> allan;  // relative, tau = 1, 2, 4, ...
    };
    std::vector<float> ramp(100), alternating(100);
    for (int i = 0; i < 100; ++i) {
        ramp[i] = 100.0f + static_cast<float>(i);
        alternating[i] = i % 2 == 0 ? 90.0f : 110.0f;
    }
    // The ramp rises 1 a pulse (an hour); its mean is 149.5. Its Allan deviation at tau is
    // tau / mean / sqrt(2): the averages step by tau.
    std::vector<double> rampAllan;
    // The loop keeps tau while four spans fit in 100 pulses, giving tau 1, 2, 4, 8 and 16. Forty
    // pulses give 1 to 8, and one or two pulses give none.
    for (double tau = 1; 4 * tau <= 100; tau *= 2) rampAllan.push_back(tau / 149.5 / std::sqrt(2.0));
    // Alternating 90/110: the deviations pair up in sum(dt * dx) = 500 against sum(dt^2) = 83325.
    const double alternatingSlope = 500.0 / 83325.0;
    // For the two pulses the percentiles interpolate linearly: 10 + 10 * 0.00135 = 10.0135. The
    // ramp's 99.73 % band is the 100th smallest |x - mean|, 49.5. In the alternating series,
    // averages over two or more pulses are all 100, so the Allan deviation is zero from tau 2
    // upward.
    const Case cases[] = {
        {"constant", std::vector<float>(40, 50.0f), 50, 0, 50, 50, 50, 0, 0, 0, 0, std::vector<double>(4, 0.0)},
        {"ramp", ramp, 149.5, 99 / 1.495, 149.5, 100 + 99 * 0.00135, 100 + 99 * 0.99865,
         // 95.45 % of 100 pulses is 96: |x - mean| up to 47.5
         47.5 / 1.495, 49.5 / 1.495, 1 / 1.495, 99 / 1.495, rampAllan},
        {"alternating", alternating, 100, 20, 100, 90, 110, 10, 10, alternatingSlope, alternatingSlope * 99,
         {20 / std::sqrt(2.0) / 100, 0, 0, 0, 0}},
        {"one pulse", {42.0f}, 42, 0, 42, 42, 42, 0, 0, 0, 0, {}},
        {"two pulses", {10.0f, 20.0f}, 15, 10 / 0.15, 15, 10.0135, 19.9865, 5 / 0.15, 5 / 0.15, 10 / 0.15, 10 / 0.15,
         {}},
    };
    for (const Case& c : cases) {
        TStabilityFigures f;
        ASSERT_TRUE(f.Calculate(c.energies, hourly(c.energies.size()))) << c.name;
        EXPECT_EQ(f.ValueCount, static_cast<std::int64_t>(c.energies.size())) << c.name;
        expectNear(f.Mean, c.mean, "mean", c.name);
        expectNear(f.PeakToPeak, c.peakToPeak, "peak-to-peak", c.name);
        expectNear(f.Median, c.median, "median", c.name);
        expectNear(f.Percentile0135, c.p0135, "0.135 %", c.name);
        expectNear(f.Percentile99865, c.p99865, "99.865 %", c.name);
        expectNear(f.Band9545, c.band9545, "95.45 % band", c.name);
        expectNear(f.Band9973, c.band9973, "99.73 % band", c.name);
        expectNear(f.DriftPerHour, c.driftPerHour, "drift", c.name);
        expectNear(f.DriftChange, c.driftChange, "drift change", c.name);
        ASSERT_EQ(f.Allan.size(), c.allan.size()) << c.name;
        for (std::size_t i = 0; i < c.allan.size(); ++i) {
            // The i-th Allan point belongs to tau = 2^i.
            EXPECT_EQ(f.Allan[i].tau, std::int64_t{1} << i) << c.name;
            expectNear(f.Allan[i].deviation, c.allan[i], "Allan deviation", c.name);
        }
    }
}

TEST(StabilityFigures, NoFiguresWithoutPulsesOrWithAZeroMean) {
    TStabilityFigures f;
    EXPECT_FALSE(f.Calculate(std::span<const float>(), std::span<const double>()));
    const std::vector<float> zeros(8, 0.0f);
    // A zero mean gives no figures, since every relative figure divides by the mean.
    EXPECT_FALSE(f.Calculate(zeros, hourly(8)));
    // All pulses at one instant: no slope to fit, no drift.
    const std::vector<float> e{1, 2, 3, 4};
    // Four identical time stamps leave no spread in time, so Calculate still succeeds but reports
    // a drift of zero.
    ASSERT_TRUE(f.Calculate(e, std::vector<double>(4, kDay)));
    EXPECT_EQ(f.DriftPerHour, 0.0);
    std::atomic<bool> cancel{true};
    // A cancel flag that is already set makes Calculate return false.
    EXPECT_FALSE(f.Calculate(e, hourly(4), &cancel));
}

// The same figures as a plain numpy computation on the same pulses: a drifting laser with noise,
// an odd count (the interpolated percentiles fall between pulses) and a long chain for the Allan
// deviation.
TEST(StabilityFigures, AgreeWithNumpy) {
    const char* python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) GTEST_SKIP() << "no python3 for the reference";
    std::mt19937 gen(20261214);
    std::normal_distribution<double> noise(0.0, 2.0);
    const std::size_t n = 9001;
    std::vector<float> e(n);
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Steps of 0.001 / 86400 day are one millisecond. The i % 7 term shifts each stamp by up
        // to 6e-10 day, so the spacing is not exactly even.
        t[i] = kDay + static_cast<double>(i) * 0.001 / 86400.0 + static_cast<double>(i % 7) * 1e-10;  // 1 kHz, jittered
        e[i] = static_cast<float>(100.0 + 3.0 * static_cast<double>(i) / n + noise(gen));
    }
    // The process id in the folder name keeps parallel test runs out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("stability-numpy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "pulses.txt");
        // Seventeen digits let each double be read back exactly. The script turns the energies
        // back into float32, so it works on the same values as the code under test.
        out.precision(17);
        for (std::size_t i = 0; i < n; ++i) out << e[i] << ' ' << t[i] << '\n';
    }
    {
        std::ofstream script(dir / "reference.py");
        script << R"(import math, sys
import numpy as np
d = np.loadtxt(sys.argv[1])
x = d[:, 0].astype(np.float32).astype(np.float64)
t = (d[:, 1] - d[0, 1]) * 24.0
n = len(x)
m = x.mean()
print('mean', repr(m))
print('std', repr(x.std(ddof=1)))
print('ptp', repr((x.max() - x.min()) / m * 100))
for name, p in (('p0135', 0.135), ('p2275', 2.275), ('median', 50), ('p97725', 97.725), ('p99865', 99.865)):
    print(name, repr(np.percentile(x, p)))
a = np.sort(np.abs(x - m))
print('band9545', repr(a[math.ceil(0.9545 * n) - 1] / m * 100))
print('band9973', repr(a[math.ceil(0.9973 * n) - 1] / m * 100))
slope = np.polyfit(t, x, 1)[0]
print('drift', repr(slope / m * 100))
print('change', repr(slope * (t[-1] - t[0]) / m * 100))
tau = 1
while 4 * tau <= n:
    y = np.convolve(x, np.ones(tau), 'valid') / tau
    dy = y[tau:] - y[:-tau]
    print('allan%d' % tau, repr(math.sqrt(np.mean(dy ** 2) / 2) / m))
    tau *= 2
)";
    }
    const std::string command =
        std::string(python) + " " + (dir / "reference.py").string() + " " + (dir / "pulses.txt").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, double> want;
    char name[32];
    double value = 0.0;
    while (std::fscanf(pipe, "%31s %lf", name, &value) == 2) want[name] = value;
    const int status = ::pclose(pipe);
    std::filesystem::remove_all(dir);
    // The test is skipped only when the script fails without printing anything, as happens when
    // numpy cannot be imported.
    if (status != 0 && want.empty()) GTEST_SKIP() << "numpy is not installed";

    TStabilityFigures f;
    ASSERT_TRUE(f.Calculate(e, t));
    const std::pair<const char*, double> got[] = {
        {"mean", f.Mean},
        {"std", f.StdDev},
        {"ptp", f.PeakToPeak},
        {"p0135", f.Percentile0135},
        {"p2275", f.Percentile2275},
        {"median", f.Median},
        {"p97725", f.Percentile97725},
        {"p99865", f.Percentile99865},
        {"band9545", f.Band9545},
        {"band9973", f.Band9973},
        {"drift", f.DriftPerHour},
        {"change", f.DriftChange},
    };
    for (const auto& [key, mine] : got) {
        ASSERT_TRUE(want.count(key)) << key;
        EXPECT_NEAR(mine, want[key], 1e-9 * std::abs(want[key])) << key;
    }
    // 4 * 2048 = 8192 fits in 9001 pulses but 4 * 4096 does not, so tau runs over 12 doublings
    // from 1.
    ASSERT_EQ(f.Allan.size(), 12u);  // tau 1 .. 2048 of 9001 pulses
    for (const TAllanPoint& p : f.Allan) {
        const std::string key = "allan" + std::to_string(p.tau);
        ASSERT_TRUE(want.count(key)) << key;
        EXPECT_NEAR(p.deviation, want[key], 1e-9 * want[key]) << key;
    }
}

}  // namespace
}  // namespace ergolux
