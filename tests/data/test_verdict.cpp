/*
 * Checks that TVerdict::Judge fails a run whose relative deviation is above its limit or whose
 * mean lies outside the tolerance band around the nominal energy. A zero nominal energy or a zero
 * deviation limit leaves that criterion unchecked. It also checks the texts the verdict writes,
 * both the criteria it checked and the one that failed, and that energies in them are written in
 * the unit the caller passes.
 */
#include "data/verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ergolux {
namespace {

TEST(Verdict, JudgesDeviationAndEnergyWhereTheyAreSpecified) {
    // With a nominal energy of 100, Within 10 gives the band 90..110 with both limits passing, and
    // AtLeast 10 keeps only the lower limit of 90.
    const TEnergyTolerance within{10.0, TToleranceMode::Within};
    const TEnergyTolerance atLeast{10.0, TToleranceMode::AtLeast};
    struct Case {
        const char* name;
        double mean, relStdDev, energy, deviation;
        TEnergyTolerance tolerance;
        bool pass, deviationOk, energyOk;
        const char* failing;  // what FailingCriterion names
    };
    const Case cases[] = {
        {"nothing specified", 5.0, 80.0, 0.0, 0.0, within, true, true, true, ""},
        {"deviation exactly on the limit", 100.0, 2.0, 0.0, 2.0, within, true, true, true, ""},
        {"deviation just above", 100.0, 2.0001, 0.0, 2.0, within, false, false, true, "deviation"},
        {"mean on the upper limit", 110.0, 1.0, 100.0, 2.0, within, true, true, true, ""},
        {"mean on the lower limit", 90.0, 1.0, 100.0, 2.0, within, true, true, true, ""},
        {"mean above the band", 110.5, 1.0, 100.0, 0.0, within, false, true, false, "above 110"},
        {"mean below the band", 89.0, 1.0, 100.0, 0.0, within, false, true, false, "below 90"},
        {"at least: far above passes", 500.0, 1.0, 100.0, 0.0, atLeast, true, true, true, ""},
        {"at least: on the limit", 90.0, 1.0, 100.0, 0.0, atLeast, true, true, true, ""},
        {"at least: below", 89.9, 1.0, 100.0, 0.0, atLeast, false, true, false, "below 90"},
        {"both fail", 50.0, 9.0, 100.0, 2.0, within, false, false, false, "deviation 9 % above 2 %; mean 50"},
        {"no deviation (zero mean)", 0.0, std::nan(""), 0.0, 2.0, within, false, false, true, "deviation"},
    };
    for (const Case& c : cases) {
        const TVerdict v = TVerdict::Judge(c.mean, c.relStdDev, c.energy, c.deviation, c.tolerance);
        EXPECT_EQ(v.Pass, c.pass) << c.name;
        EXPECT_EQ(v.DeviationOk, c.deviationOk) << c.name;
        EXPECT_EQ(v.EnergyOk, c.energyOk) << c.name;
        EXPECT_STREQ(v.Word(), c.pass ? "PASS" : "FAIL") << c.name;
        const std::string failing = v.FailingCriterion();
        // An empty expected text means that FailingCriterion must be empty. Otherwise the expected
        // piece only has to appear somewhere in its text.
        if (*c.failing == '\0')
            EXPECT_EQ(failing, "") << c.name;
        else
            EXPECT_NE(failing.find(c.failing), std::string::npos) << c.name << ": " << failing;
    }
}

TEST(Verdict, SaysWhatItChecked) {
    // An energy of 0 and a deviation limit of 0 leave nothing to check, and the text says so.
    EXPECT_EQ(TVerdict::Judge(5, 1, 0, 0, {}).CheckedCriteria(), "nothing specified");
    const TVerdict v = TVerdict::Judge(101, 1.5, 100, 2, {10, TToleranceMode::Within});
    EXPECT_EQ(v.CheckedCriteria(), "deviation 1.5 % <= 2 %, mean 101 \u00b5J within 90..110 \u00b5J");
    // An AtLeast tolerance is written as its lower limit, as a negative percentage.
    EXPECT_EQ(ToleranceText({5, TToleranceMode::AtLeast}), "at least -5 %");
}

// The texts write energies in the unit their page chooses for the data: nanojoule pulses are
// "50.5 nJ", not "0.0505 µJ" beside a mean printed in nJ. Without a unit they stay in µJ (the
// command-line tool's check line).
TEST(Verdict, WritesEnergiesInTheUnitGiven) {
    // Judge takes energies in µJ, as the unit-less text below shows. For(0.05) picks nJ, so 0.0505
    // is written as 50.5.
    const TEnergyUnit nJ = TEnergyUnit::For(0.05);
    ASSERT_EQ(nJ.name, "nJ");
    const TVerdict pass = TVerdict::Judge(0.0505, 1.5, 0.05, 2, {10, TToleranceMode::Within});
    EXPECT_EQ(pass.CheckedCriteria(nJ), "deviation 1.5 % <= 2 %, mean 50.5 nJ within 45..55 nJ");
    EXPECT_EQ(pass.CheckedCriteria(), "deviation 1.5 % <= 2 %, mean 0.0505 \u00b5J within 0.045..0.055 \u00b5J");
    const TVerdict above = TVerdict::Judge(0.056, 1.5, 0.05, 0, {10, TToleranceMode::Within});
    EXPECT_EQ(above.FailingCriterion(nJ), "mean 56 nJ above 55 nJ");
    const TVerdict below = TVerdict::Judge(0.04, 1.5, 0.05, 0, {10, TToleranceMode::AtLeast});
    EXPECT_EQ(below.FailingCriterion(nJ), "mean 40 nJ below 45 nJ");
    EXPECT_EQ(below.CheckedCriteria(nJ), "mean 40 nJ < 45 nJ");
    const TEnergyUnit mJ = TEnergyUnit::For(2500.0);
    // Here a default tolerance {} produces the 10 % band around 2500, written in mJ as 2.25..2.75.
    EXPECT_EQ(TVerdict::Judge(2600, 1, 2500, 0, {}).CheckedCriteria(mJ), "mean 2.6 mJ within 2.25..2.75 mJ");
}

}  // namespace
}  // namespace ergolux
