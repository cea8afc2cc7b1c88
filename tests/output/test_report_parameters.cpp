/*
 * Tests the report page's named parameter texts, which TReportParameters::Make builds from a
 * filled TEnergy series, a pulse range and a number format. A fixture series with known extremes
 * inside and outside the range checks every field. Other tests check the energy unit chosen from
 * the data and the clamping of a range that runs past the last pulse. The static number formatters
 * are tested on their own, including a change of the decimal separator that the test sets back
 * afterwards. Make is also checked to leave the series' own statistics as the window had them.
 */
#include "output/report_parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/kiv_stats.h"

namespace ergolux {
namespace {

const std::string uJ = " \xC2\xB5J";

// 40 pulses one second apart from 1 January 2026 14:03:27: 100 µJ, with a low pulse at 15 and
// a high one at 18 (inside 10..20) and the lowest and highest of all outside that range.
void Fill(TEnergy& m) {
    // A day number plus the time of day as a fraction of a day; each later pulse adds 1/86400,
    // which is one second.
    const double start = 46023.0 + (14 * 3600 + 3 * 60 + 27) / 86400.0;
    for (int pulse = 1; pulse <= 40; ++pulse) {
        float e = 100.0f;
        if (pulse == 15) e = 90.0f;
        if (pulse == 18) e = 110.0f;
        if (pulse == 3) e = 50.0f;
        if (pulse == 33) e = 150.0f;
        // Pulse 1 is at start and pulse 40 at start plus 39 seconds, which gives the 14:04:06
        // expected for CheckOutDateTime.
        m.AddValue(e, start + (pulse - 1) / 86400.0);
    }
    TMeasurementInformation& info = m.Information();
    info.NameOfMeasurement = "Burn-in";
    info.LaserModel = "QL-7";
    info.LaserSerialNumber = "A-118";
    info.Engineer = "R. Lind";
    info.Remarks = "first line\r\nsecond line";
    info.UsedKivSerialNumber = "SIM0042";
    info.UsedScalingFactor = 1234.6;
    info.SpecifiedEnergy = 12.5;
    info.FileName = "/data/runs/burn-in.kiv";
}

TEST(ReportParameters, EveryValueAsThePagePrintsIt) {
    TEnergy m;
    Fill(m);
    // The series' statistics are set to pulses 1..5 first, so the checks at the end can show that
    // Make computed the range 10..20 without overwriting them.
    ASSERT_TRUE(m.Stats().Calculate(1, 5));  // what the window shows: left alone
    const TReportParameters p = TReportParameters::Make(m, 10, 20, TReportParameters::FixedFormat());

    const std::pair<const char*, std::string> expected[] = {
        {"CheckOutDateTime", "01.01.2026 14:04:06"},
        {"KIVSerialNumber", "SIM0042"},
        {"ScalingFactor", "1 235.00"},  // 4 significant digits, grouped
        {"Filename", "burn-in.kiv"},
        {"NameofMeasurement", "Burn-in"},
        {"LaserModel", "QL-7"},
        {"LaserSerialNumber", "A-118"},
        {"Engineer", "R. Lind"},
        {"Remarks", "first line\r\nsecond line"},
        {"SpecEnergy", "12.50" + uJ},
        {"SpecDeviation", ""},  // 0: none specified
        {"TotalShots", "40"},
        {"TotalAverage", "100.0" + uJ},
        {"MinEnergy", "50.0" + uJ},
        {"MinEnergyIndex", "3"},
        {"MaxEnergy", "150.0" + uJ},
        {"MaxEnergyIndex", "33"},
        {"StatRangeStart", "10"},
        {"StatRangeEnde", "20"},
        {"StatShots", "11"},
        {"StatMinEnergy", "90.0" + uJ},
        {"StatMinEnergyIndex", "15"},
        {"StatMaxEnergy", "110.0" + uJ},
        {"StatMaxEnergyIndex", "18"},
        {"StatAverage", "100.0" + uJ},
    };
    // Streaming the name makes a failure report which parameter differed.
    for (const auto& [name, value] : expected) EXPECT_EQ(p.Value(name), value) << name;
    // Two decimals, as the window shows it.
    EXPECT_EQ(p.Value("TotalStdDev"), "11.55 %");
    // Total: 36 pulses at 100 plus 90, 110, 50 and 150 give a mean of 100 and squared deviations
    // of 5200, and the root of 5200/39 is 11.55 %. Range 10..20: 11 pulses with squares of 200,
    // 200/10 = 20, and its root is 4.47 %.
    EXPECT_EQ(p.Value("StatStdDev"), "4.47 %");
    // Revision starts with the fixed version prefix and also carries a date part.
    EXPECT_EQ(p.Value("Revision").find("Ergolux Version "), 0u) << p.Value("Revision");
    EXPECT_NE(p.Value("Revision").find(" Date: "), std::string::npos);

    // Make left the window's statistics of pulses 1..5 untouched.
    EXPECT_EQ(m.Stats().FirstPulse, 1);
    EXPECT_EQ(m.Stats().LastPulse, 5);
    EXPECT_EQ(m.Stats().ValueCount, 5);
}

// Every energy of the page in the unit the window would choose for the data; 50 nJ pulses printed
// "0.0 µJ".
TEST(ReportParameters, EnergiesInTheUnitOfTheData) {
    struct Case {
        float energy;  // µJ, every pulse
        double specified;
        const char* mean;
        const char* specText;
    };
    // 0.05 µJ reads 50.0 nJ, 0.9994 µJ stays in nJ as 999.4, and 2500 µJ becomes 2.5 mJ; a
    // specified energy of 0 leaves SpecEnergy empty.
    const Case cases[] = {
        {0.05f, 0.06, "50.0 nJ", "60.00 nJ"},
        {0.9994f, 0.0, "999.4 nJ", ""},
        {100.0f, 12.5, "100.0 \xC2\xB5J", "12.50 \xC2\xB5J"},
        {2500.0f, 2400.0, "2.5 mJ", "2.40 mJ"},
    };
    for (const Case& c : cases) {
        TEnergy m;
        // Alternating 0.99 and 1.01 times the energy keeps the mean at the energy and puts each
        // pulse 1 % off it; the root of 10 × 0.0001 / 9 is the 1.05 % checked below.
        for (int i = 0; i < 10; ++i) m.AddValue(c.energy * (i % 2 ? 1.01f : 0.99f), 46023.0 + i / 86400.0);
        m.Information().SpecifiedEnergy = c.specified;
        const TReportParameters p = TReportParameters::Make(m, 1, 10, TReportParameters::FixedFormat());
        EXPECT_EQ(p.Value("TotalAverage"), c.mean) << c.energy;
        EXPECT_EQ(p.Value("StatAverage"), c.mean) << c.energy;
        EXPECT_EQ(p.Value("SpecEnergy"), c.specText) << c.energy;
        // EnergyUnit names the unit chosen, and the text of each extreme must end in it.
        const std::string unit = p.Value("EnergyUnit");
        for (const char* name : {"MinEnergy", "MaxEnergy", "StatMinEnergy", "StatMaxEnergy"})
            EXPECT_EQ(p.Value(name).substr(p.Value(name).size() - unit.size()), unit) << name;
        EXPECT_EQ(p.Value("TotalStdDev"), "1.05 %") << c.energy;  // ±1 %, sample deviation
    }
}

// One decimal, or two decimals with space-grouped thousands; rounding can carry into a new digit
// (999.96 gives 1000.0 and "1 000.00"), and 0.012345 rounds to 0.0 with one decimal.
TEST(ReportParameters, NumberTexts) {
    struct Case {
        double value;
        const char* oneDecimal;
        const char* twoGrouped;
    };
    const Case cases[] = {
        {0.0, "0.0", "0.00"},           {12.345, "12.3", "12.35"},         {999.96, "1000.0", "1 000.00"},
        {1234.6, "1235.0", "1 235.00"}, {-1234.6, "-1235.0", "-1 235.00"}, {0.012345, "0.0", "0.01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TReportParameters::OneDecimal(c.value), c.oneDecimal) << c.value;
        EXPECT_EQ(TReportParameters::TwoDecimalsGrouped(c.value), c.twoGrouped) << c.value;
    }
    // Above 4 integer digits the exponent form, never grouped.
    EXPECT_NE(TReportParameters::OneDecimal(123456.0).find('E'), std::string::npos);
    // 123456 has more than 4 integer digits, so neither form groups it.
    EXPECT_EQ(TReportParameters::TwoDecimalsGrouped(123456.0).find(' '), std::string::npos);

    // The decimal separator comes from FormatSettings, which is global; EXPECT rather than ASSERT
    // lets the reset below run even when the check fails, so later tests see '.' again.
    FormatSettings::SetDecimalSeparator(',');
    EXPECT_EQ(TReportParameters::TwoDecimalsGrouped(1234.6), "1 235,00");
    FormatSettings::SetDecimalSeparator('.');
}

// A range end past pulse 40 is clamped to 40, so 30..40 holds 11 pulses and includes the 150 µJ
// peak at pulse 33.
TEST(ReportParameters, RangeBeyondTheSeriesIsKeptInside) {
    TEnergy m;
    Fill(m);
    const TReportParameters p = TReportParameters::Make(m, 30, 500, TReportParameters::FixedFormat());
    EXPECT_EQ(p.Value("StatRangeStart"), "30");
    EXPECT_EQ(p.Value("StatRangeEnde"), "40");
    EXPECT_EQ(p.Value("StatShots"), "11");
    EXPECT_EQ(p.Value("StatMaxEnergyIndex"), "33");
}

}  // namespace
}  // namespace ergolux
