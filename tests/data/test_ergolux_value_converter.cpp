/*
 * Checks the energy label converter and the fixed-notation formatter it shares. The cases imply
 * that a value starts in nJ for range 0 and in the index-1 unit otherwise, is divided by 1000
 * while at or above 1000, and is labelled with 1 decimal for range 0, 3 for range 1 and 2 for
 * ranges 2 and 3.
 */
#include "data/ergolux_value_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/format_settings.h"

namespace ergolux {
namespace {

// Expected text of the index-1 unit.
const std::string kMicro = "\xC2\xB5J";

TEST(ErgoluxValueConverter, UnitNamesByIndex) {
    TErgoluxValueConverter c;
    EXPECT_EQ(c.getUnitNameByIndex(0), "nJ");
    EXPECT_EQ(c.getUnitNameByIndex(1), kMicro);
    EXPECT_EQ(c.getUnitNameByIndex(3), "J");
    EXPECT_EQ(c.getUnitNameByIndex(4), "");
    EXPECT_EQ(c.getUnitNameByIndex(-1), "");
}

TEST(ErgoluxValueConverter, ScalesIntoTheUnitOfTheRange) {
    struct Case {
        double energy;
        int range;
        double value;
        std::string unit;
        std::string label;
    };
    // 1000.0 in range 3 steps up to 1.00 mJ while 999.9 stays; -5000 is below 1000, so it is never
    // stepped up.
    const Case cases[] = {
        {0.1234, 0, 123.4, "nJ", "123.4 nJ"},
        {1.23456, 1, 1.23456, kMicro, "1.235 " + kMicro},
        {1234.5, 2, 1.2345, "mJ", "1.23 mJ"},
        {999.9, 3, 999.9, kMicro, "999.90 " + kMicro},
        {1000.0, 3, 1.0, "mJ", "1.00 mJ"},
        {2.5, 0, 2500.0 / 1000.0, kMicro, "2.5 " + kMicro},  // nJ range steps up past 1000 nJ
        {0.0004, 2, 0.0004, kMicro, "0.00 " + kMicro},       // never stepped down
        {-5000.0, 1, -5000.0, kMicro, "-5000.000 " + kMicro},
    };
    TErgoluxValueConverter c;
    for (const Case& k : cases) {
        std::string unit = "?";
        EXPECT_DOUBLE_EQ(c.getScaledValueForLabelDbl(k.energy, k.range, unit), k.value) << k.energy;
        EXPECT_EQ(unit, k.unit) << k.energy;
        EXPECT_EQ(c.getScaledValueForLabelString(k.energy, k.range), k.label) << k.energy;
    }
}

TEST(ErgoluxValueConverter, BeyondJoulesKeepsTheCallersUnitAndInfinityEnds) {
    TErgoluxValueConverter c;
    std::string unit = "keep";
    // 5e9 is divided three times, through mJ and J, to 5; no unit lies past J, so the caller's
    // string stays as it was.
    EXPECT_DOUBLE_EQ(c.getScaledValueForLabelDbl(5e9, 1, unit), 5.0);
    EXPECT_EQ(unit, "keep");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isinf(c.getScaledValueForLabelDbl(inf, 1, unit)));
}

TEST(ErgoluxValueConverter, LabelFollowsTheApplicationSeparator) {
    TErgoluxValueConverter c;
    FormatSettings::SetDecimalSeparator(',');
    const std::string label = c.getScaledValueForLabelString(1.23456, 1);
    // Restored before the check so later tests format with '.' again.
    FormatSettings::SetDecimalSeparator('.');
    EXPECT_EQ(label, "1,235 " + kMicro);
}

TEST(ErgoluxValueConverter, FixedNotationKeepsSevenSignificantDigits) {
    EXPECT_EQ(FormatFixed(123456.789, 7, 2, '.'), "123456.80");
    // 999.9996 rounds at the seventh significant digit to 1000.000; 12345678 needs eight integer
    // digits, so it goes to exponent form.
    EXPECT_EQ(FormatFixed(999.9996, 7, 3, '.'), "1000.000");
    EXPECT_EQ(FormatFixed(12345678.0, 7, 2, '.'), "1.234568E+07");
}

// Values exactly half-way between two outputs go to the even one, in every notation (statistics
// written to files and reports stay the same from one version to the next).
TEST(ErgoluxValueConverter, FixedNotationRoundsHalfToEven) {
    // Each value here is an exact binary half, so the cases really reach the rounding rule.
    const struct {
        double value;
        int precision, decimals;
        const char* expected;
    } cases[] = {
        {0.125, 7, 2, "0.12"},
        {0.375, 7, 2, "0.38"},
        {-0.125, 7, 2, "-0.12"},
        {2.5, 7, 0, "2"},
        {3.5, 7, 0, "4"},
        {1234562.5, 7, 2, "1234562.00"},
        {1234563.5, 7, 2, "1234564.00"},
        {12345625.0, 7, 2, "1.234562E+07"},
        {12345635.0, 7, 2, "1.234564E+07"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.value, c.precision, c.decimals, '.'), c.expected) << c.value;
}

}  // namespace
}  // namespace ergolux
