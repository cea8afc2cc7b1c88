#pragma once
// The verdict and the stability figures of a measurement's statistic range as the outputs print
// them: the report's block "Stability of Statistics Range" and the spreadsheet's summary beside
// the pulses. Computed once (the figures read the range a few times; see TStabilityFigures).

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

    bool Valid = false;  // the range held pulses with a mean other than 0
    TPulseRange Range;
    TVerdict Verdict;
    TStabilityFigures Figures;

    // Label and value, in the order printed: the verdict, what failed (or was checked), then the
    // figures. Empty when not Valid.
    std::vector<std::pair<std::string, std::string>> Rows() const;
    // The report's parameters "Verdict", "VerdictDetail", "StatPeakToPeak", "StatMedian",
    // "StatBand9545", "StatBand9973", "StatDrift", "StatAllan" (nothing when not Valid).
    void AddTo(TReportParameters& parameters) const;
};

}  // namespace ergolux
