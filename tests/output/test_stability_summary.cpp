#include "output/stability_summary.h"

#include <gtest/gtest.h>

#include "data/energy.h"
#include "output/report_parameters.h"

namespace ergolux {
namespace {

// Pulses alternating 90 and 110 µJ, a second apart.
void fill(TEnergy& m, int n) {
    for (int i = 0; i < n; ++i) m.AddValue(i % 2 == 0 ? 90.0f : 110.0f, 46000.0 + i / 86400.0);
}

TEST(StabilitySummary, TheReportGetsTheVerdictAndTheFiguresOfTheRange) {
    TEnergy m;
    fill(m, 100);
    m.Information().SpecifiedEnergy = 100.0;
    m.Information().SpecifiedDeviation = 5.0;  // the range deviates by 10.05 %
    const TStabilitySummary s = TStabilitySummary::Make(m, 1, 64, {});
    ASSERT_TRUE(s.Valid);
    EXPECT_EQ(s.Range.last, 64);
    EXPECT_FALSE(s.Verdict.Pass);
    TReportParameters p;
    s.AddTo(p);
    EXPECT_EQ(p.Value("Verdict"), "FAIL");
    EXPECT_EQ(p.Value("VerdictDetail"), "deviation 10.0791 % above 5 %");
    EXPECT_EQ(p.Value("StatPeakToPeak"), "20 %");
    EXPECT_EQ(p.Value("StatMedian"), "100 \u00b5J");
    EXPECT_EQ(p.Value("StatBand9545"), "\u00b110 %");
    EXPECT_EQ(p.Value("StatAllan"), "\u03c4 1: 14.14 %, \u03c4 16: 0 %");
    // The drift per hour and the change it makes across the range, each on a line of its own.
    EXPECT_EQ(p.Value("StatDrift"), "52.75 %/h");
    EXPECT_EQ(p.Value("StatDriftChange"), "0.9231 %");

    // Nothing specified: no verdict to print, the figures all the same.
    m.Information().SpecifiedEnergy = 0.0;
    m.Information().SpecifiedDeviation = 0.0;
    TReportParameters none;
    TStabilitySummary::Make(m, 1, 64, {}).AddTo(none);
    EXPECT_EQ(none.Value("Verdict"), "-");
    EXPECT_EQ(none.Value("VerdictDetail"), "nothing specified");
    // A range without pulses adds nothing.
    TEnergy empty;
    TReportParameters nothing;
    TStabilitySummary::Make(empty, 1, 10, {}).AddTo(nothing);
    EXPECT_TRUE(nothing.Values().empty());
}

// Nanojoule pulses print their median and the verdict's energies in the page's unit, not as a
// few hundredths of a µJ; the page's own parameters say which unit that is.
TEST(StabilitySummary, EnergiesInTheUnitOfTheData) {
    TEnergy m;
    for (int i = 0; i < 64; ++i) m.AddValue(i % 2 ? 0.045f : 0.055f, 45000.0 + i / 86400.0);
    m.Information().SpecifiedEnergy = 0.05;
    m.Information().SpecifiedDeviation = 20.0;
    TReportParameters p;
    TStabilitySummary::Make(m, 1, 64, {}).AddTo(p);
    EXPECT_EQ(p.Value("StatMedian"), "50 nJ");
    EXPECT_EQ(p.Value("VerdictDetail"), "deviation 10.0791 % <= 20 %, mean 50 nJ within 45..55 nJ");

    TReportParameters page = TReportParameters::Make(m, 1, 64, TReportParameters::FixedFormat());
    ASSERT_EQ(page.Value("EnergyUnit"), "nJ");
    m.Information().SpecifiedEnergy = 0.06;
    TStabilitySummary::Make(m, 1, 64, {}).AddTo(page);
    EXPECT_EQ(page.Value("VerdictDetail"), "mean 50 nJ below 54 nJ");
    EXPECT_EQ(page.Value("StatMedian"), "50 nJ");
}

}  // namespace
}  // namespace ergolux
