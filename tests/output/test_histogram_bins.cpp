// The three bin rules of the histogram: Scott's bins with the outer bins marked, bins of a typed
// width and the automatic (Freedman-Diaconis) bins spanning the values, and the rule names the
// command line reads.

#include "output/histogram_bins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace ergolux {
namespace {

THistogramSummary SummaryOf(const std::vector<float>& v) {
    THistogramSummary s;
    s.minimum = *std::min_element(v.begin(), v.end());
    s.maximum = *std::max_element(v.begin(), v.end());
    const double n = static_cast<double>(v.size());
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
    double q = 0.0;
    for (const double x : v) q += (x - s.mean) * (x - s.mean);
    s.stdDev = v.size() > 1 ? std::sqrt(q / (n - 1.0)) : 0.0;
    return s;
}

// 5000 pulses of a laser at 100 µJ with 1 % deviation.
std::vector<float> NormalPulses(std::size_t n = 5000) {
    std::mt19937 random(7);
    std::normal_distribution<double> energy(100.0, 1.0);
    std::vector<float> v(n);
    for (float& e : v) e = static_cast<float>(energy(random));
    return v;
}

double Total(const THistogramBins& b) { return std::accumulate(b.counts.begin(), b.counts.end(), 0.0); }

// Every value lies in the bin whose interval holds it; outside the bins only in a marked outer bin.
void ExpectEachValueInItsBin(const std::vector<float>& v, const THistogramBins& b) {
    std::vector<double> counts(b.counts.size(), 0.0);
    for (const double x : v) {
        int k = static_cast<int>(std::floor((x - b.start) / b.width));
        if (k < 0) {
            ASSERT_TRUE(b.lowerOuter) << x;
            k = 0;
        } else if (k >= b.Count()) {
            // The largest value may lie on the last upper edge of bins that span the values.
            ASSERT_TRUE(b.upperOuter || x <= b.UpperEdge(b.Count() - 1) * (1 + 1e-12)) << x;
            k = b.Count() - 1;
        }
        counts[static_cast<std::size_t>(k)] += 1.0;
    }
    for (int k = 0; k < b.Count(); ++k) EXPECT_NEAR(counts[k], b.counts[k], 1.0) << "bin " << k;  // edge rounding
}

TEST(HistogramBins, ScottFoldsTheTailsIntoMarkedOuterBins) {
    const std::vector<float> v = NormalPulses();
    const THistogramSummary s = SummaryOf(v);
    THistogramRule rule;
    rule.bins = 10;
    const THistogramBins b = THistogramBins::Make(v, rule, s);
    ASSERT_EQ(b.Count(), 10);
    EXPECT_NEAR(b.width, 3.49 * s.stdDev / std::cbrt(5000.0), 1e-12);
    EXPECT_NEAR(b.start, s.mean - 5 * b.width, 1e-9);
    EXPECT_EQ(Total(b), 5000.0);
    // Ten narrow bins cover about ±2 sigma: the tails are folded into the end bins, which say so.
    EXPECT_TRUE(b.lowerOuter);
    EXPECT_TRUE(b.upperOuter);
    EXPECT_TRUE(b.IsOuter(0) && b.IsOuter(9) && !b.IsOuter(5));
    EXPECT_GT(b.counts[0], b.counts[1]);
    ExpectEachValueInItsBin(v, b);

    // The same points as the statistics give them: N + 1, the first empty, at the bin centres.
    const std::vector<double> x = b.PointX(), y = b.PointY();
    ASSERT_EQ(x.size(), 11u);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_NEAR(x[1], b.start + b.width / 2, 1e-12);
    EXPECT_EQ(y[10], b.counts[9]);
}

TEST(HistogramBins, ScottWithEnoughBinsHasNoOuterBins) {
    // 8 values with s = 2: width 3.49; 10 bins from the smallest value hold everything.
    const std::vector<float> v = {10, 10, 10, 10, 14, 14, 14, 14};
    const THistogramSummary s = SummaryOf(v);
    ASSERT_NEAR(s.stdDev, 2.138, 1e-3);
    THistogramRule rule;
    rule.bins = 10;
    const THistogramBins b = THistogramBins::Make(v, rule, s);
    EXPECT_EQ(b.start, 10.0);  // raised to the smallest value
    EXPECT_FALSE(b.lowerOuter);
    EXPECT_FALSE(b.upperOuter);
    EXPECT_EQ(b.counts[0], 4.0);
    EXPECT_EQ(b.counts[1], 4.0);
}

TEST(HistogramBins, WidthAndAutomaticSpanTheValues) {
    const std::vector<float> v = NormalPulses();
    const THistogramSummary s = SummaryOf(v);

    THistogramRule width;
    width.kind = THistogramRule::Width;
    width.width = 0.5;
    const THistogramBins w = THistogramBins::Make(v, width, s);
    EXPECT_EQ(w.start, s.minimum);
    EXPECT_EQ(w.width, 0.5);
    EXPECT_EQ(w.Count(), static_cast<int>(std::ceil((s.maximum - s.minimum) / 0.5)));
    EXPECT_GE(w.UpperEdge(w.Count() - 1), s.maximum);
    EXPECT_FALSE(w.lowerOuter || w.upperOuter);
    EXPECT_EQ(Total(w), 5000.0);
    ExpectEachValueInItsBin(v, w);

    // Freedman-Diaconis: the count from the exact quartiles (the rule's may differ by the one bin
    // its finely counted quartiles round to).
    std::vector<float> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    const double q1 = sorted[static_cast<std::size_t>(0.25 * 4999)], q3 = sorted[static_cast<std::size_t>(0.75 * 4999)];
    const auto [r1, r3] = THistogramBins::Quartiles(v, s.minimum, s.maximum);
    EXPECT_NEAR(r1, q1, (s.maximum - s.minimum) / 65536 * 2);
    EXPECT_NEAR(r3, q3, (s.maximum - s.minimum) / 65536 * 2);
    const double expected = std::ceil((s.maximum - s.minimum) / (2 * (q3 - q1) / std::cbrt(5000.0)));
    THistogramRule automatic;
    automatic.kind = THistogramRule::Automatic;
    const THistogramBins a = THistogramBins::Make(v, automatic, s);
    EXPECT_NEAR(a.Count(), expected, 1.0);
    EXPECT_EQ(a.start, s.minimum);
    EXPECT_NEAR(a.UpperEdge(a.Count() - 1), s.maximum, 1e-9);
    EXPECT_EQ(Total(a), 5000.0);
    EXPECT_FALSE(a.lowerOuter || a.upperOuter);
    ExpectEachValueInItsBin(v, a);
}

TEST(HistogramBins, EqualValuesAndTooNarrowWidths) {
    const std::vector<float> same(50, 42.0f);
    for (const char* name : {"scott", "auto", "width=0.1"}) {
        const THistogramBins b = THistogramBins::Make(same, *THistogramRule::Parse(name), SummaryOf(same));
        EXPECT_EQ(Total(b), 50.0) << name;
        EXPECT_FALSE(b.lowerOuter || b.upperOuter) << name;
    }
    EXPECT_EQ(THistogramBins::WidthProblem(0.5, 95, 105), "");
    EXPECT_EQ(THistogramBins::WidthProblem(0.0001, 95, 105),
              "This bin width gives more than 10000 bins; choose a wider one.");
    EXPECT_EQ(THistogramBins::WidthProblem(-1, 95, 105), "The bin width must be a number above 0.");
    // A width past the limit still counts every value, in at most MaxBins bins.
    const std::vector<float> v = NormalPulses(500);
    const THistogramBins b = THistogramBins::Make(v, *THistogramRule::Parse("width=1e-9"), SummaryOf(v));
    EXPECT_EQ(b.Count(), THistogramBins::MaxBins);
    EXPECT_EQ(Total(b), 500.0);
}

TEST(HistogramBins, RuleNames) {
    struct Case {
        const char* text;
        bool valid;
        THistogramRule::Kind kind;
        double width;
        const char* name;
    };
    const Case cases[] = {
        {"scott", true, THistogramRule::Scott, 0, "scott"},
        {"auto", true, THistogramRule::Automatic, 0, "auto"},
        {"width=0.5", true, THistogramRule::Width, 0.5, "width=0.5"},
        {"width=0,25", true, THistogramRule::Width, 0.25, "width=0.25"},
        {"width=0", false, THistogramRule::Scott, 0, ""},
        {"width=-1", false, THistogramRule::Scott, 0, ""},
        {"width=", false, THistogramRule::Scott, 0, ""},
        {"width=1x", false, THistogramRule::Scott, 0, ""},
        {"Scott", false, THistogramRule::Scott, 0, ""},
        {"sturges", false, THistogramRule::Scott, 0, ""},
    };
    for (const Case& c : cases) {
        const auto rule = THistogramRule::Parse(c.text);
        ASSERT_EQ(rule.has_value(), c.valid) << c.text;
        if (!rule) continue;
        EXPECT_EQ(rule->kind, c.kind) << c.text;
        EXPECT_EQ(rule->width, c.width) << c.text;
        EXPECT_EQ(rule->Name(), c.name) << c.text;
    }
}

}  // namespace
}  // namespace ergolux
