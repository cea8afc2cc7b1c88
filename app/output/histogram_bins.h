#pragma once
// The bins of a histogram of pulse energies, by one of three rules; the histogram window and
// `ergolux-cli histogram` both lay their bins out here, so that both show the same bars.
//
//   THistogramRule rule = THistogramRule::Parse("width=0.5").value();
//   THistogramBins bins = THistogramBins::Make(values, rule, summary);
//   bins.counts[k];   // pulses in bin k, bins.LowerEdge(k) <= v < bins.UpperEdge(k)
//
// Rules:
// - Scott: N bins of Scott's width 3.49 s / n^(1/3), centred on the mean (the start raised to the
//   smallest value when it lies below it). Every value beyond the bins is folded into the first
//   or the last bin, which are then "outer" bins: they hold more than their interval shows, and
//   the window draws them apart.
// - Width: bins of a given width from the smallest to the largest value.
// - Automatic: bins from the smallest to the largest value, as many as the Freedman-Diaconis
//   width 2 IQR / n^(1/3) gives (at most MaxAutomaticBins).
//
// Pure functions of the values: no GUI, no locks (a caller that reads a measurement's arrays from
// another thread than the appending one holds its lock).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ergolux {

struct THistogramRule {
    enum Kind { Scott, Width, Automatic };
    Kind kind = Scott;
    int bins = 25;       // Scott: the number of bins
    double width = 0.0;  // Width: the bin width, µJ

    // "scott", "width=W" (W > 0, decimal point or comma) or "auto"; nullopt for anything else.
    static std::optional<THistogramRule> Parse(std::string_view text);
    // The rule's name as Parse reads it ("scott", "width=0.5", "auto").
    std::string Name() const;
};

// What the statistics already hold about the values (so the bins need one pass only).
struct THistogramSummary {
    double minimum = 0.0, maximum = 0.0, mean = 0.0;
    double stdDev = 0.0;  // sample standard deviation (n - 1)
};

struct THistogramBins {
    // Most bins a width may give, and most the automatic rule chooses: more bars than a screen
    // has pixel columns show nothing more.
    static constexpr int MaxBins = 10000;
    static constexpr int MaxAutomaticBins = 1000;

    double start = 0.0;  // lower edge of bin 0, µJ
    double width = 0.0;  // every bin's width, µJ (0 when all values are equal under Scott's rule)
    std::vector<double> counts;
    bool lowerOuter = false;  // bin 0 also holds values below its lower edge
    bool upperOuter = false;  // the last bin also holds values from its upper edge on

    int Count() const { return static_cast<int>(counts.size()); }
    double LowerEdge(int k) const { return start + k * width; }
    double UpperEdge(int k) const { return start + (k + 1) * width; }
    bool IsOuter(int k) const { return (k == 0 && lowerOuter) || (k == Count() - 1 && upperOuter); }

    // The bins as the statistics give them: N + 1 points, (start - width/2, 0) first, then each
    // bin's centre with its count.
    std::vector<double> PointX() const;
    std::vector<double> PointY() const;

    // Bins of the values by the rule. No values give no bins.
    static THistogramBins Make(std::span<const float> values, const THistogramRule& rule,
                               const THistogramSummary& summary);

    // Why a width cannot be used for values spanning minimum..maximum, as one sentence for the
    // user; empty when it can.
    static std::string WidthProblem(double width, double minimum, double maximum);

    // The first and third quartile of the values, to 1/65536 of their range (one counting pass,
    // no copy of the values). Used by the automatic rule.
    static std::pair<double, double> Quartiles(std::span<const float> values, double minimum, double maximum);
};

}  // namespace ergolux
