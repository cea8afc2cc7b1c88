#include "data/range_moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace ergolux {
namespace {

// The statistic panel adds the pulses as they arrive: sums taken piece by piece give the figures
// of one pass over the whole range.
TEST(RangeMoments, AddingPieceByPieceGivesTheFiguresOfOnePass) {
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(250.0f, 4.0f);
    std::vector<float> v(10007);
    for (float& x : v) x = noise(gen);
    TRangeMoments whole;
    whole.Add(v.data(), v.size());
    TRangeMoments pieces;
    std::size_t at = 0;
    for (std::size_t piece : {1u, 7u, 8u, 1000u, 3u}) {
        pieces.Add(v.data() + at, piece);
        at += piece;
    }
    while (at < v.size()) pieces.Add(&v[at++], 1);
    EXPECT_EQ(pieces.Count(), whole.Count());
    EXPECT_EQ(pieces.Minimum(), whole.Minimum());
    EXPECT_EQ(pieces.Maximum(), whole.Maximum());
    EXPECT_NEAR(pieces.Mean(), whole.Mean(), 1e-12 * whole.Mean());
    EXPECT_NEAR(pieces.StdDev(), whole.StdDev(), 1e-9 * whole.StdDev());
    EXPECT_EQ(whole.Minimum(), *std::min_element(v.begin(), v.end()));
}

// A long range is read in slices between the window's other work: slices of whole rows of lanes
// give bit for bit the figures of one pass, whatever the last slice holds.
TEST(RangeMoments, SlicesOfWholeLaneRowsGiveExactlyTheFiguresOfOnePass) {
    // Values with every bit of a double in use, so that sums in another order round otherwise.
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(9.68, 3.0);
    std::vector<double> v(100003);
    for (double& x : v) x = noise(gen);
    for (const std::size_t slice : {TRangeMoments::Lanes, std::size_t{4096}, std::size_t{65536}}) {
        for (const std::size_t before : {std::size_t{0}, std::size_t{13}}) {
            // What was added before (an earlier refresh the slices extend) stays as it was.
            TRangeMoments whole, sliced;
            whole.Add(v.data(), before);
            sliced.Add(v.data(), before);
            whole.Add(v.data() + before, v.size() - before);
            for (std::size_t at = before; at < v.size(); at += slice) {
                sliced.AddSlice(v.data() + at, std::min(slice, v.size() - at));
                if (at == before) {
                    EXPECT_EQ(sliced.Count(), static_cast<std::int64_t>(before)) << "open values left out";
                }
            }
            sliced.EndSlices();
            sliced.EndSlices();  // nothing open: no change
            SCOPED_TRACE(testing::Message() << "slice " << slice << ", before " << before);
            EXPECT_EQ(sliced.Count(), whole.Count());
            EXPECT_EQ(sliced.Minimum(), whole.Minimum());
            EXPECT_EQ(sliced.Maximum(), whole.Maximum());
            EXPECT_EQ(sliced.Mean(), whole.Mean());
            EXPECT_EQ(sliced.StdDev(), whole.StdDev());
        }
    }
}

TEST(RangeMoments, CursorRangesAreClampedBeforeTheyAreWidened) {
    struct Case {
        std::int32_t first, last, count, wantFirst, wantLast;
    };
    const Case cases[] = {
        {7, 3, 10, 3, 7},         // ordered
        {4, 4, 10, 4, 9},         // widened to six pulses
        {20, 20, 10, 10, 10},     // a cursor beyond the end stands on the last pulse
        {0, -5, 10, 1, 6},        // before the first pulse: on it, then widened
        {1, 5, 0, 1, 0},          // an empty series gives an empty range
    };
    for (const Case& c : cases) {
        const TPulseRange r = CursorStatisticRange(c.first, c.last, c.count);
        EXPECT_EQ(r.first, c.wantFirst) << c.first << ".." << c.last;
        EXPECT_EQ(r.last, c.wantLast) << c.first << ".." << c.last;
    }
    EXPECT_TRUE(StatisticRange(INT32_MAX, INT32_MAX, 1).Empty());
}

}  // namespace
}  // namespace ergolux
