/*
 * Tests TKivStats as reached through a TEnergy series. Each test fills a series with AddValue,
 * takes the statistics object from Stats() and calls Calculate over a 1-based pulse range, then
 * checks the resulting fields. The histogram tests call SetBinCount and CalcHistogram only after a
 * successful Calculate. ComputeMoments is also checked directly on a raw buffer against an
 * extended-precision two-pass reference.
 */
#include "data/kiv_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "data/energy.h"

namespace ergolux {
namespace {

// A series whose pulse k (1-based) has the given energies.
std::unique_ptr<TEnergy> seriesOf(std::initializer_list<float> energies) {
    auto s = std::make_unique<TEnergy>();
    // Times start at 45000 and rise by 1e-5 per pulse through the pre-increment, so the first
    // pulse gets 45000.00001 and no two pulses share a time.
    double t = 45000.0;
    for (float e : energies) s->AddValue(e, t += 1e-5);
    return s;
}

TEST(KivStats, MeanDeviationAndExtremes) {
    auto s = seriesOf({10, 12, 14});
    TKivStats& st = s->Stats();
    ASSERT_TRUE(st.Calculate(1, 3));
    EXPECT_EQ(st.ValueCount, 3);
    EXPECT_DOUBLE_EQ(st.Mean, 12.0);
    // The deviation divides by n - 1: deviations -2, 0, 2 square to 8, and 8 / 2 = 4, so s = 2 and
    // the relative value is 2 / 12 * 100, about 16.67 percent.
    EXPECT_DOUBLE_EQ(st.RelStdDev, 2.0 / 12.0 * 100.0);
    EXPECT_EQ(st.Minimum, 10.0);
    EXPECT_EQ(st.Maximum, 14.0);
    EXPECT_EQ(std::vector<float>(st.Values().begin(), st.Values().end()), (std::vector<float>{10, 12, 14}));
}

TEST(KivStats, RangesAreOrderedWidenedAndKeptWithinTheSeries) {
    auto s = seriesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Case {
        int first, last, wantFirst, wantLast;
        double mean;
    };
    // Widening worked through: 4..4 becomes 4..9, whose mean is 39 / 6 = 6.5, while 8..8 can only
    // reach 8..10, mean 27 / 3 = 9.
    const Case cases[] = {
        {7, 3, 3, 7, 5.0},   // reversed bounds are swapped
        {4, 4, 4, 9, 6.5},   // one pulse widens to six
        {8, 8, 8, 10, 9.0},  // widening stops at the last pulse
        {-2, 2, 1, 2, 1.5},  // nothing before pulse 1
        {1, 10, 1, 10, 5.5},
    };
    for (const Case& c : cases) {
        // One statistics object serves every case, so each Calculate must replace the bounds,
        // count and mean left by the case before.
        TKivStats& st = s->Stats();
        ASSERT_TRUE(st.Calculate(c.first, c.last)) << c.first << ".." << c.last;
        EXPECT_EQ(st.FirstPulse, c.wantFirst);
        EXPECT_EQ(st.LastPulse, c.wantLast);
        EXPECT_EQ(st.ValueCount, c.wantLast - c.wantFirst + 1);
        EXPECT_DOUBLE_EQ(st.Mean, c.mean);
    }
}

TEST(KivStats, FailsWithoutPulsesOrWithAZeroMean) {
    auto empty = seriesOf({});
    EXPECT_FALSE(empty->Stats().Calculate(1, 5));
    auto zeros = seriesOf({0, 0, 0});
    // Three zeros give mean 0, and the relative deviation divides by the mean, so Calculate
    // returns false.
    EXPECT_FALSE(zeros->Stats().Calculate(1, 3));
    auto one = seriesOf({4});
    // A single pulse has no n - 1 deviation, and RelStdDev is reported as 0 instead.
    ASSERT_TRUE(one->Stats().Calculate(1, 1));
    EXPECT_EQ(one->Stats().ValueCount, 1);
    EXPECT_EQ(one->Stats().RelStdDev, 0.0);
    // A one-pulse range far beyond the series is widened without overflowing, then empty.
    EXPECT_FALSE(one->Stats().Calculate(INT32_MAX, INT32_MAX));
}

TEST(KivStats, DeviationStaysSoundForLargeOffsetsAndMatchesTwoPasses) {
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 1e-3);
    // With values near 1e6 and spread 1e-3, squares are about 1e12 while the variance is about
    // 1e-6, too far apart for double if the variance came from summed squares; the ratio check
    // below catches that loss.
    std::vector<double> v(100003);
    for (double& x : v) x = 1e6 + noise(gen);
    // Reference: two passes in extended precision.
    long double sum = 0;
    for (double x : v) sum += x;
    const long double mean = sum / v.size();
    long double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    const double sd = static_cast<double>(std::sqrt(ss / (v.size() - 1)));
    const auto m = TKivStats::ComputeMoments(v.data(), v.size());
    EXPECT_NEAR(m.mean, static_cast<double>(mean), 1e-9);
    EXPECT_NEAR(m.stdDev / sd, 1.0, 1e-6);
    EXPECT_EQ(m.minimum, *std::min_element(v.begin(), v.end()));
    EXPECT_EQ(m.maximum, *std::max_element(v.begin(), v.end()));
}

TEST(KivStats, AllEqualValuesHaveNoDeviationAndZeroBinWidth) {
    auto s = seriesOf({5, 5, 5, 5, 5, 5, 5, 5});
    TKivStats& st = s->Stats();
    ASSERT_TRUE(st.Calculate(1, 8));
    EXPECT_EQ(st.RelStdDev, 0.0);
    st.SetBinCount(10);
    st.CalcHistogram();
    // Ten bins give eleven entries: entry 0 is a lead point half a bin before the start edge, and
    // with width 0 it sits at 5 itself.
    ASSERT_EQ(st.HistogramX.size(), 11u);
    EXPECT_EQ(st.HistogramX.front(), 5.0);
    EXPECT_EQ(std::accumulate(st.HistogramY.begin(), st.HistogramY.end(), 0.0), 8.0);
}

TEST(KivStats, HistogramUsesScottsBinWidthAndCountsEveryValueOnce) {
    // n = 8, s = 2 exactly: bin width 3.49 * 2 / 2 = 3.49.
    auto s = seriesOf({7, 8, 9, 10, 10, 11, 12, 13});
    TKivStats& st = s->Stats();
    ASSERT_TRUE(st.Calculate(1, 8));
    ASSERT_DOUBLE_EQ(st.Mean, 10.0);
    // Squared deviations 9, 4, 1, 0, 0, 1, 4, 9 sum to 28, and 28 / 7 = 4, so s = 2 and 2 / 10 *
    // 100 = 20 percent.
    ASSERT_NEAR(st.RelStdDev, 20.0, 1e-12);
    st.SetBinCount(10);
    st.CalcHistogram();
    ASSERT_EQ(st.HistogramX.size(), 11u);
    ASSERT_EQ(st.HistogramY.size(), 11u);
    // The start edge 10 - 5 * 3.49 lies below the smallest value, so it is raised to 7.
    const double w = 3.49 * 2.0 / std::cbrt(8.0);
    EXPECT_DOUBLE_EQ(st.HistogramX[0], 7.0 - w / 2);
    EXPECT_EQ(st.HistogramY[0], 0.0);
    // Entries 1..10 are bin centres: k = 0 gives 7 + 1.745 = 8.745.
    for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(st.HistogramX[k + 1], 7.0 + k * w + w / 2);
    // Bins [7,10.49) [10.49,13.98) ...: the smallest value is counted in bin 0.
    EXPECT_EQ(st.HistogramY[1], 5.0);
    // 11, 12 and 13 fall in the second bin, [10.49, 13.98).
    EXPECT_EQ(st.HistogramY[2], 3.0);
    EXPECT_EQ(std::accumulate(st.HistogramY.begin(), st.HistogramY.end(), 0.0), 8.0);
}

TEST(KivStats, HistogramPutsOutliersInTheEndBins) {
    std::vector<float> e(50, 10.0f);
    e[0] = 9.0f;
    e[1] = 1000.0f;  // far above the last edge
    auto s = std::make_unique<TEnergy>();
    for (float x : e) s->AddValue(x, 45000.0);
    TKivStats& st = s->Stats();
    ASSERT_TRUE(st.Calculate(1, 50));
    st.SetBinCount(4);
    st.CalcHistogram();
    ASSERT_EQ(st.HistogramY.size(), 5u);
    // Values beyond the edges are counted in the end bins, so 1000 lands in the last entry and the
    // total stays 50.
    EXPECT_EQ(st.HistogramY[4], 1.0);
    EXPECT_EQ(std::accumulate(st.HistogramY.begin(), st.HistogramY.end(), 0.0), 50.0);
}

}  // namespace
}  // namespace ergolux
