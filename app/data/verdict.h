#pragma once
// The pass/fail verdict of a pulse range against the laser's specified values: the relative standard
// deviation must be at most the specified deviation (where one is set), and the mean must lie
// within the energy tolerance of the specified energy (where one is set). A range with no
// specified value set passes (there is nothing it could fail), and says so.
//
// The energy tolerance is a per cent of the specified energy E: "within ±" asks for
// E (1 - T/100) <= mean <= E (1 + T/100); "at least" only for E (1 - T/100) <= mean (more energy
// than specified is no fault). A figure on a limit passes; so does one that lies within 1e-12
// relative of it, so that a figure printed equal to its limit is not failed by the last bit of a
// sum.

#include <string>

#include "data/ergolux_value_converter.h"

namespace ergolux {

enum class TToleranceMode { Within, AtLeast };

struct TEnergyTolerance {
    double percent = 10.0;
    TToleranceMode mode = TToleranceMode::Within;
};

class TVerdict {
public:
    // The verdict of a range of the given mean (µJ) and relative standard deviation (per cent).
    // A specified energy or deviation of 0 (or below) is not set.
    static TVerdict Judge(double mean, double relStdDev, double specifiedEnergy, double specifiedDeviation,
                          TEnergyTolerance tolerance);

    bool Pass = true;
    bool DeviationChecked = false;  // a deviation was specified
    bool EnergyChecked = false;     // an energy was specified
    bool DeviationOk = true;
    bool EnergyOk = true;
    double Mean = 0.0;
    double RelStdDev = 0.0;
    double SpecifiedEnergy = 0.0;
    double SpecifiedDeviation = 0.0;
    TEnergyTolerance Tolerance;
    double LowestMean = 0.0;   // the energy band, µJ (when an energy is specified)
    double HighestMean = 0.0;  // infinite for "at least"

    // "PASS" or "FAIL".
    const char* Word() const { return Pass ? "PASS" : "FAIL"; }
    // What failed, in words: "deviation 2.5 % above 2 %", "mean 85 µJ below 90 µJ", both joined
    // by "; "; empty when the range passes. Energies are written in unit (µJ unless given: a
    // page that writes its energies in nJ gives nJ here too).
    std::string FailingCriterion(const TEnergyUnit& unit = {}) const;
    // What was checked, in words: "deviation 1.9 % <= 2 %, mean 101 µJ within 90..110 µJ", or
    // "nothing specified"; energies in unit as above.
    std::string CheckedCriteria(const TEnergyUnit& unit = {}) const;
};

// The tolerance in words: "within ±10 %" or "at least -10 %".
std::string ToleranceText(const TEnergyTolerance& tolerance);

}  // namespace ergolux
