#pragma once
// The verdict and the stability figures of a range of a measurement as the outputs print them:
// the report's block "Verdict and Stability" (the statistic range), and the exports' figures of
// the whole measurement (the text file's header block, the spreadsheet's sheet "Stability").
// Computed once (the figures read the range a few times; see TStabilityFigures).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/range_moments.h"
#include "data/stability_figures.h"
#include "data/verdict.h"

namespace ergolux {

class TEnergy;
class TReportParameters;

class TStabilitySummary {
public:
    // Over pulses first..last (ordered, widened and kept within the series as the statistics do),
    // judged against the measurement's specified values with the tolerance given.
    static TStabilitySummary Make(const TEnergy& measurement, std::int32_t first, std::int32_t last,
                                  TEnergyTolerance tolerance);

    // Over every pulse of the measurement.
    static TStabilitySummary Whole(const TEnergy& measurement, TEnergyTolerance tolerance);

    bool Valid = false;  // the range held pulses with a mean other than 0
    TPulseRange Range;
    TVerdict Verdict;
    TStabilityFigures Figures;

    // Label and value, in the order printed: the verdict, what failed (or was checked), then the
    // figures, energies in unit. Empty when not Valid.
    std::vector<std::pair<std::string, std::string>> Rows(const TEnergyUnit& unit) const;
    // The same in the unit chosen for the range's mean.
    std::vector<std::pair<std::string, std::string>> Rows() const { return Rows(TEnergyUnit::For(Figures.Mean)); }
    // One figure of an export: a label, and a number with its unit ("Mean", 100.2, "µJ") or a
    // text ("Verdict", "PASS"). Energies are in µJ, as the exported pulses are.
    struct Figure {
        std::string label;
        std::string text;  // empty for a number
        double number = 0.0;
        std::string unit;  // of the number; may be empty (a pulse number)
    };
    // The verdict, the range and every figure, each Allan deviation on a row of its own; empty
    // when not Valid.
    std::vector<Figure> Table() const;

    // The report's parameters "Verdict", "VerdictDetail", "StatPeakToPeak", "StatMedian",
    // "StatBand9545", "StatBand9973", "StatDrift", "StatDriftChange", "StatAllan" (nothing when
    // not Valid), energies in the unit the page writes its own in.
    void AddTo(TReportParameters& parameters) const;
};

}  // namespace ergolux
