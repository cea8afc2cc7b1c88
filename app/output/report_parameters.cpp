/*
 * Builds the report's named texts from a measurement. Make runs its own TKivStats twice: over
 * every pulse, to fix the energy unit and the total figures, and over the requested range. It
 * stores each result through Set in the name-to-text map that Value reads. Numbers go through
 * FormatFixed with the application's decimal separator, energies through EnergyText in the single
 * unit chosen from the whole series' mean, and dates and times through the caller's
 * DateTimeFormat. Values with nothing to show are left unset, so Value returns empty for them.
 */
#include "output/report_parameters.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "data/day_number.h"
#include "data/energy.h"
#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "data/kiv_stats.h"
#include "platform/system_info.h"

namespace ergolux {

namespace {

// Turns a 0-based pulse index into the 1-based number the page shows: index 0 gives "1".
std::string Pulse(std::int32_t index) { return std::to_string(index + 1); }

// The relative standard deviation as the window shows it: two decimals.
std::string Percent(double value) {
    // Four significant digits and two decimals, then " %": 1.234 gives "1.23 %" with a "."
    // separator.
    return FormatFixed(value, 4, 2, FormatSettings::DecimalSeparator()) + " %";
}

}  // namespace

TReportParameters::EnergyUnit TReportParameters::UnitFor(double typical) { return TEnergyUnit::For(typical); }

TReportParameters::EnergyUnit TReportParameters::UnitOf(const TEnergy& m) {
    TKivStats total(m);
    // Mean over pulses 1..Count(); when the statistics cannot be calculated, the unit is the one
    // chosen for 0 µJ.
    return UnitFor(total.Calculate(1, m.Count()) ? total.Mean : 0.0);
}

std::string TReportParameters::EnergyText(double microjoule, const EnergyUnit& unit) {
    // Scales the µJ value by the unit's factor before formatting: 0.05 µJ in nJ (factor 1000)
    // gives "50.0 nJ".
    return OneDecimal(microjoule * unit.factor) + " " + unit.name;
}

TReportParameters::DateTimeFormat TReportParameters::FixedFormat() {
    DateTimeFormat f;
    f.date = [](double dayNumber) {
        // Civil date of a day count since 30 December 1899 (the proleptic Gregorian calendar).
        const std::int64_t z = SplitDayNumber(dayNumber).day - 25569 + 719468;  // days since 1 March 0000
        // Splits the day count into 400-year eras of 146097 days; subtracting first makes the
        // division round down for negative counts, so dates before the epoch land in the right
        // era.
        const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const std::int64_t doe = z - era * 146097;
        // yoe is the year within the era (0..399), corrected for the 4-, 100- and 400-year leap
        // rules; doy is the day within a year that starts on 1 March.
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Months are counted from March, so the leap day ends the year: doy 0 gives mp 0, m 3, d 1
        // (1 March); doy 306 gives mp 10, m 1, d 1 (1 January).
        const std::int64_t mp = (5 * doy + 2) / 153;
        const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
        const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
        // January and February belong to the next civil year, hence the +1 when m <= 2.
        const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", static_cast<int>(d), static_cast<int>(m), static_cast<int>(y));
        return std::string(buf);
    };
    f.time = [](double dayNumber) {
        // Only the millisecond part of the day is used, and seconds are truncated: 45296999 ms
        // gives "12:34:56".
        const std::int64_t ms = SplitDayNumber(dayNumber).millisecond;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(ms / 3600000),
                      static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
        return std::string(buf);
    };
    return f;
}

std::string TReportParameters::OneDecimal(double value) {
    return FormatFixed(value, 4, 1, FormatSettings::DecimalSeparator());
}

std::string TReportParameters::TwoDecimalsGrouped(double value) {
    const char sep = FormatSettings::DecimalSeparator();
    return GroupThousands(FormatFixed(value, 4, 2, sep), sep);
}

std::string TReportParameters::Value(const std::string& name) const {
    // Uses find rather than operator[], so a missing name is not inserted and the method can stay
    // const.
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

TReportParameters TReportParameters::Make(const TEnergy& m, std::int32_t first, std::int32_t last,
                                          const DateTimeFormat& format) {
    TReportParameters p;
    const TSystem& system = SystemInfo();
    // The build date goes through the caller's date format, without a time.
    p.Set("Revision", system.GetApplicationTitle() + " Version " + system.GetVersion() + "." + system.GetBuildNumber() +
                          " Date: " + format.date(system.GetBuildDateTime()));

    const TMeasurementInformation& info = m.Information();
    // Set only when the series has a pulse; it shows the last pulse's date and time.
    if (m.Count() > 0) p.Set("CheckOutDateTime", format.date(m.LastTime()) + " " + format.time(m.LastTime()));
    p.Set("KIVSerialNumber", info.UsedKivSerialNumber);
    // Scaling factor, specified energy and specified deviation are left unset when zero, so the
    // page shows nothing for them.
    if (info.UsedScalingFactor != 0) p.Set("ScalingFactor", TwoDecimalsGrouped(info.UsedScalingFactor));
    // Only the file-name part of the stored path, without its folder.
    p.Set("Filename", std::filesystem::path(info.FileName).filename().string());
    p.Set("NameofMeasurement", info.NameOfMeasurement);
    p.Set("LaserModel", info.LaserModel);
    p.Set("LaserSerialNumber", info.LaserSerialNumber);
    p.Set("Engineer", info.Engineer);
    p.Set("Remarks", info.Remarks);
    // The whole series; its mean chooses the unit every energy of the page is written in.
    TKivStats total(m);
    const bool totalCalculated = total.Calculate(1, m.Count());
    const EnergyUnit unit = UnitFor(totalCalculated ? total.Mean : 0.0);
    // Kept so that Unit(), and through it TStabilitySummary::AddTo, uses the same unit as these
    // texts.
    p.unit_ = unit;
    p.Set("EnergyUnit", unit.name);
    if (info.SpecifiedEnergy != 0)
        p.Set("SpecEnergy", TwoDecimalsGrouped(info.SpecifiedEnergy * unit.factor) + " " + unit.name);
    if (info.SpecifiedDeviation != 0) p.Set("SpecDeviation", TwoDecimalsGrouped(info.SpecifiedDeviation) + " %");
    if (totalCalculated) {
        p.Set("TotalShots", std::to_string(total.ValueCount));
        p.Set("TotalAverage", EnergyText(total.Mean, unit));
        p.Set("TotalStdDev", Percent(total.RelStdDev));
    } else {
        // Without statistics only the pulse count is shown; the total average and deviation stay
        // unset.
        p.Set("TotalShots", std::to_string(m.Count()));
    }
    double value = 0;
    std::int32_t index = 0;
    if (m.GetMinEnergy(value, index)) {
        p.Set("MinEnergy", EnergyText(value, unit));
        // Minimum and maximum cover the whole series; their 0-based indexes are shown as 1-based
        // pulse numbers.
        p.Set("MinEnergyIndex", Pulse(index));
    }
    if (m.GetMaxEnergy(value, index)) {
        p.Set("MaxEnergy", EnergyText(value, unit));
        p.Set("MaxEnergyIndex", Pulse(index));
    }

    // The statistic range.
    TKivStats range(m);
    const bool calculated = range.Calculate(first, last);
    // When the statistics fail, the range is shown as given, only put in order (first 10, last 3
    // shows 3 to 10), and every Stat figure after the range stays unset.
    const std::int32_t from = calculated ? range.FirstPulse : std::min(first, last);
    const std::int32_t to = calculated ? range.LastPulse : std::max(first, last);
    p.Set("StatRangeStart", std::to_string(from));
    p.Set("StatRangeEnde", std::to_string(to));
    if (!calculated) return p;
    p.Set("StatShots", std::to_string(range.ValueCount));
    // The statistics report 1-based pulses, while the range queries take 0-based indexes: pulses
    // 5..10 become indexes 4..9.
    if (m.GetMinEnergyInRange(from - 1, to - 1, value, index)) {
        p.Set("StatMinEnergy", EnergyText(value, unit));
        p.Set("StatMinEnergyIndex", Pulse(index));
    }
    if (m.GetMaxEnergyInRange(from - 1, to - 1, value, index)) {
        p.Set("StatMaxEnergy", EnergyText(value, unit));
        p.Set("StatMaxEnergyIndex", Pulse(index));
    }
    p.Set("StatAverage", EnergyText(range.Mean, unit));
    p.Set("StatStdDev", Percent(range.RelStdDev));
    return p;
}

}  // namespace ergolux
