/*
 * Judges a range's mean and relative deviation against the specified values. The verdict keeps
 * those figures and the derived energy band, so FailingCriterion and CheckedCriteria can describe
 * the result later without recomputing it. Limits are compared with a small relative slack.
 * Numbers are printed with six significant digits, and as "n/a" when they are not finite.
 */
#include "data/verdict.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ergolux {

namespace {

constexpr double kSlack = 1e-12;  // relative: a figure this near its limit stands on it

// The slack scales with the limit: for a limit of 110, a mean up to 110 + 1.1e-10 still counts as
// on it.
bool atMost(double value, double limit) { return value <= limit + kSlack * std::abs(limit); }
bool atLeast(double value, double limit) { return value >= limit - kSlack * std::abs(limit); }

std::string number(double v) {
    if (!std::isfinite(v)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

}  // namespace

std::string ToleranceText(const TEnergyTolerance& tolerance) {
    return (tolerance.mode == TToleranceMode::AtLeast ? "at least -" : "within \u00b1") + number(tolerance.percent) +
           " %";
}

TVerdict TVerdict::Judge(double mean, double relStdDev, double specifiedEnergy, double specifiedDeviation,
                         TEnergyTolerance tolerance) {
    TVerdict v;
    v.Mean = mean;
    v.RelStdDev = relStdDev;
    v.SpecifiedEnergy = specifiedEnergy;
    v.SpecifiedDeviation = specifiedDeviation;
    v.Tolerance = tolerance;
    // An unchecked criterion keeps its Ok flag true, so Pass depends only on the criteria that
    // were set, and a range with neither set passes.
    v.DeviationChecked = specifiedDeviation > 0.0;
    v.EnergyChecked = specifiedEnergy > 0.0;
    if (v.DeviationChecked) v.DeviationOk = std::isfinite(relStdDev) && atMost(relStdDev, specifiedDeviation);
    if (v.EnergyChecked) {
        // The sign of percent is ignored: a specified energy of 100 µJ with 10 % gives the band
        // 90..110, or 90 and upward for AtLeast.
        const double share = std::abs(tolerance.percent) / 100.0;
        v.LowestMean = specifiedEnergy * (1.0 - share);
        v.HighestMean = tolerance.mode == TToleranceMode::AtLeast ? std::numeric_limits<double>::infinity()
                                                                   : specifiedEnergy * (1.0 + share);
        v.EnergyOk = std::isfinite(mean) && atLeast(mean, v.LowestMean) &&
                     (std::isinf(v.HighestMean) || atMost(mean, v.HighestMean));
    }
    v.Pass = v.DeviationOk && v.EnergyOk;
    return v;
}

std::string TVerdict::FailingCriterion(const TEnergyUnit& unit) const {
    const auto energy = [&unit](double microjoule) { return number(microjoule * unit.factor) + " " + unit.name; };
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (!DeviationOk) add("deviation " + number(RelStdDev) + " % above " + number(SpecifiedDeviation) + " %");
    if (!EnergyOk) {
        // The mean failed, so a finite mean above the lower limit can only lie past the upper one;
        // a non-finite mean takes the "below" branch and prints as "n/a".
        if (std::isfinite(Mean) && Mean > LowestMean)
            add("mean " + energy(Mean) + " above " + energy(HighestMean));
        else
            add("mean " + energy(Mean) + " below " + energy(LowestMean));
    }
    return text;
}

std::string TVerdict::CheckedCriteria(const TEnergyUnit& unit) const {
    const auto scaled = [&unit](double microjoule) { return number(microjoule * unit.factor); };
    if (!DeviationChecked && !EnergyChecked) return "nothing specified";
    std::string text;
    if (DeviationChecked)
        text += "deviation " + number(RelStdDev) + " % " + (DeviationOk ? "<=" : ">") + " " +
                number(SpecifiedDeviation) + " %";
    if (EnergyChecked) {
        if (!text.empty()) text += ", ";
        text += "mean " + scaled(Mean) + " " + unit.name + " ";
        // Only the lower bound is printed here, since HighestMean is infinite in this mode.
        if (Tolerance.mode == TToleranceMode::AtLeast)
            text += (EnergyOk ? ">= " : "< ") + scaled(LowestMean) + " " + unit.name;
        else
            text += (EnergyOk ? "within " : "outside ") + scaled(LowestMean) + ".." + scaled(HighestMean) + " " +
                    unit.name;
    }
    return text;
}

}  // namespace ergolux
