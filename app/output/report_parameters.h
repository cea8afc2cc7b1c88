#pragma once
// The texts of a measurement report: every named value the report page shows, formatted as the
// page prints it. Computed once from a measurement, so that a page painted again later (a print
// preview, a second copy) shows the same values while pulses keep arriving.
//
//   TReportParameters p = TReportParameters::Make(measurement, first, last, formats);
//   p.Value("TotalAverage");   // "100.0 µJ"; 50 nJ pulses give "50.0 nJ"
//
// The statistics are computed on their own: the measurement's statistics (what the window shows
// for its cursor range) are left as they are.
//
// Names: "Revision", "CheckOutDateTime", "KIVSerialNumber", "ScalingFactor", "Filename",
// "NameofMeasurement", "LaserModel", "LaserSerialNumber", "Engineer", "Remarks", "SpecEnergy",
// "SpecDeviation", "TotalShots", "TotalAverage", "TotalStdDev", "MinEnergy", "MinEnergyIndex",
// "MaxEnergy", "MaxEnergyIndex", "StatRangeStart", "StatRangeEnde", "StatShots",
// "StatMinEnergy", "StatMinEnergyIndex", "StatMaxEnergy", "StatMaxEnergyIndex", "StatAverage",
// "StatStdDev"; and "EnergyUnit", the unit every energy of the page is written in (the one the
// window would choose for the series' mean: nJ, µJ or mJ).
//
// Main thread (the thread that appends to the measurement).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "data/ergolux_value_converter.h"

namespace ergolux {

class TEnergy;

class TReportParameters {
public:
    // How dates and times of day are written (a day number in, text out); the window and the
    // command-line tool give the user's short date and long time formats.
    struct DateTimeFormat {
        std::function<std::string(double dayNumber)> date;
        std::function<std::string(double dayNumber)> time;
    };
    // "dd.mm.yyyy" and "hh:nn:ss", for tests and as a fallback.
    static DateTimeFormat FixedFormat();

    // Every value for the measurement, with the statistic range first..last (1-based pulse
    // numbers; kept within the series and widened as the statistics widen a one-pulse range).
    static TReportParameters Make(const TEnergy& measurement, std::int32_t first, std::int32_t last,
                                  const DateTimeFormat& format);

    // The value of a name; empty for a name without a value.
    std::string Value(const std::string& name) const;
    const std::map<std::string, std::string>& Values() const { return values_; }
    void Set(const std::string& name, std::string value) { values_[name] = std::move(value); }

    // A unit for energies around `typical` µJ: the factor from µJ and its name ("nJ", 1000).
    using EnergyUnit = TEnergyUnit;
    static EnergyUnit UnitFor(double typical);
    // The unit of a measurement's page: the one for the mean of all its pulses.
    static EnergyUnit UnitOf(const TEnergy& measurement);
    // The unit the page writes its energies in ("EnergyUnit" names it); µJ before Make.
    const EnergyUnit& Unit() const { return unit_; }
    // An energy in µJ written in the unit: one decimal, at most 4 significant digits, the unit.
    static std::string EnergyText(double microjoule, const EnergyUnit& unit);

    // Number texts of the report, with the application's separators (FormatSettings' decimal,
    // ThousandsSeparator):
    // one decimal, at most 4 significant digits (exponent form above 4 integer digits).
    static std::string OneDecimal(double value);
    // two decimals, 4 significant digits, thousands separated: 1234.5 -> "1 235.00".
    static std::string TwoDecimalsGrouped(double value);

private:
    std::map<std::string, std::string> values_;
    EnergyUnit unit_;
};

}  // namespace ergolux
