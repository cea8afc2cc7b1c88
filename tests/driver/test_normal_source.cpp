// The simulated meter's normal deviates: the shape of a standard normal distribution, tails
// included, from a million draws (the bounds are several standard errors wide).
#include "normal_source.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvik {
namespace {

TEST(NormalSourceTest, DrawsFollowTheStandardNormalDistribution) {
    TNormalSource normal(12345);
    constexpr int kDraws = 1'000'000;
    double sum = 0, sumSquares = 0;
    int within1 = 0, within2 = 0, above3 = 0, below3 = 0, beyondBaseEdge = 0;
    for (int i = 0; i < kDraws; ++i) {
        const double z = normal();
        ASSERT_TRUE(std::isfinite(z));
        sum += z;
        sumSquares += z * z;
        within1 += std::fabs(z) < 1.0;
        within2 += std::fabs(z) < 2.0;
        above3 += z > 3.0;
        below3 += z < -3.0;
        beyondBaseEdge += std::fabs(z) > 3.5;  // drawn by the tail algorithm
    }
    const double mean = sum / kDraws;
    EXPECT_NEAR(mean, 0.0, 0.005);
    EXPECT_NEAR(std::sqrt(sumSquares / kDraws - mean * mean), 1.0, 0.005);
    EXPECT_NEAR(within1 / double(kDraws), 0.682689, 0.003);
    EXPECT_NEAR(within2 / double(kDraws), 0.954500, 0.002);
    // P(z > 3) = 0.0013499: 1350 expected on each side, standard error about 37.
    EXPECT_NEAR(above3, 1350, 200);
    EXPECT_NEAR(below3, 1350, 200);
    // P(|z| > 3.5) = 0.000465: 465 expected, standard error about 22.
    EXPECT_NEAR(beyondBaseEdge, 465, 120);
}

TEST(NormalSourceTest, TheSameSeedGivesTheSameDrawsAndAnotherSeedOthers) {
    TNormalSource a(7), b(7), c(8);
    int differs = 0;
    for (int i = 0; i < 1000; ++i) {
        const double x = a();
        EXPECT_EQ(x, b());
        differs += x != c();
    }
    EXPECT_GT(differs, 990);
}

}  // namespace
}  // namespace sorvik
