/*
 * Lays out histogram bins for float values under the Scott, fixed-width or automatic rule. Parse
 * and Name turn a rule into text and back. Make dispatches on the rule's kind: Scott centres its
 * bins on the mean, while the width and automatic rules lay bins from minimum to maximum, directly
 * or through Spanning. The automatic rule first estimates quartiles with a single counting pass.
 * The summary's figures are taken as given and never recomputed.
 */
#include "output/histogram_bins.h"

#include "data/bin_counts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ergolux {

namespace {

std::optional<double> PositiveNumber(std::string_view text) {
    std::string s(text);
    // A comma counts as the decimal point, so "0,5" and "0.5" both give 0.5.
    std::replace(s.begin(), s.end(), ',', '.');
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Rejects trailing text ("0.5x"), NaN, infinities, zero and negatives, so a Width rule only
    // carries a positive width.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v <= 0.0) return std::nullopt;
    return v;
}

// Bins spanning minimum..maximum with the given count; the largest value lies in the last bin.
THistogramBins Spanning(std::span<const float> values, const THistogramSummary& s, int bins) {
    THistogramBins b;
    b.start = s.minimum;
    const double span = s.maximum - s.minimum;
    if (!(span > 0.0)) {
        // All values equal: one bar around them, one µJ-thousandth of their size wide.
        b.width = std::max(std::abs(s.minimum) * 1e-3, 1e-6);
        // Centres the single bar on the value: minimum 2.0 gives width 0.002, covering 1.999 to
        // 2.001.
        b.start = s.minimum - b.width / 2.0;
        b.counts.assign(1, static_cast<double>(values.size()));
        return b;
    }
    // With span 10 and 4 bins, each bin is 2.5 wide.
    bins = std::clamp(bins, 1, THistogramBins::MaxBins);
    b.width = span / bins;
    b.counts = CountIntoBins(values, b.start, b.width, bins);
    return b;
}

}  // namespace

std::optional<THistogramRule> THistogramRule::Parse(std::string_view text) {
    THistogramRule rule;
    // The default rule is already Scott with 25 bins.
    if (text == "scott") return rule;
    if (text == "auto") {
        rule.kind = Automatic;
        return rule;
    }
    constexpr std::string_view prefix = "width=";
    if (text.substr(0, prefix.size()) == prefix) {
        const auto w = PositiveNumber(text.substr(prefix.size()));
        // "width=", "width=0" or "width=abc" fail the whole parse.
        if (!w) return std::nullopt;
        rule.kind = Width;
        rule.width = *w;
        return rule;
    }
    return std::nullopt;
}

std::string THistogramRule::Name() const {
    switch (kind) {
        case Width: {
            char buf[64];
            // %.7g prints 0.5 as "width=0.5", text Parse reads back.
            std::snprintf(buf, sizeof buf, "width=%.7g", width);
            return buf;
        }
        case Automatic:
            return "auto";
        case Scott:
            break;
    }
    return "scott";
}

std::vector<double> THistogramBins::PointX() const {
    std::vector<double> x;
    x.reserve(counts.size() + 1);
    // A zero-height point half a bin before start lets a line through the points rise from zero.
    x.push_back(start - width / 2.0);
    for (int k = 0; k < Count(); ++k) x.push_back(LowerEdge(k) + width / 2.0);
    return x;
}

std::vector<double> THistogramBins::PointY() const {
    std::vector<double> y;
    y.reserve(counts.size() + 1);
    y.push_back(0.0);
    y.insert(y.end(), counts.begin(), counts.end());
    return y;
}

std::string THistogramBins::WidthProblem(double width, double minimum, double maximum) {
    if (!std::isfinite(width) || width <= 0.0) return "The bin width must be a number above 0.";
    // Checked by division, before any bins exist: range 0 to 100 at width 0.005 gives 20000 bins,
    // above MaxBins.
    if ((maximum - minimum) / width > MaxBins)
        return "This bin width gives more than " + std::to_string(MaxBins) + " bins; choose a wider one.";
    return {};
}

std::pair<double, double> THistogramBins::Quartiles(std::span<const float> values, double minimum, double maximum) {
    const double span = maximum - minimum;
    if (values.empty() || !(span > 0.0)) return {minimum, minimum};
    constexpr int kCells = 65536;
    std::vector<std::uint32_t> cells(kCells, 0);
    const double scale = kCells / span;
    for (const double v : values) {
        // Clamping puts the maximum, which maps to index kCells, into the last cell.
        const int c = std::clamp(static_cast<int>((v - minimum) * scale), 0, kCells - 1);
        ++cells[static_cast<std::size_t>(c)];
    }
    // The value of rank r (0-based, in sorted order): its cell, then evenly within the cell.
    const double n = static_cast<double>(values.size());
    const auto at = [&](double rank) {
        double below = 0.0;
        for (int c = 0; c < kCells; ++c) {
            const double here = cells[static_cast<std::size_t>(c)];
            // Within the cell: with 2 values below and 4 here, rank 3 lies at (3 - 2 + 0.5) / 4 =
            // 0.375 of the cell.
            if (below + here > rank) return minimum + (c + (rank - below + 0.5) / here) / scale;
            below += here;
        }
        return maximum;
    };
    // For n = 9 the ranks are 2 and 6.
    return {at(std::floor(0.25 * (n - 1))), at(std::floor(0.75 * (n - 1)))};
}

THistogramBins THistogramBins::Make(std::span<const float> values, const THistogramRule& rule,
                                    const THistogramSummary& s) {
    THistogramBins b;
    if (values.empty()) return b;
    const double n = static_cast<double>(values.size());
    switch (rule.kind) {
        case THistogramRule::Scott: {
            const int bins = std::max(rule.bins, 1);
            b.width = 3.49 * s.stdDev / std::cbrt(n);
            // A stdDev of 1 with n = 1000 gives width 0.349; 25 bins then start 12.5 widths below
            // the mean, raised to the minimum if lower.
            b.start = s.mean - (bins / 2.0) * b.width;
            if (b.start < s.minimum) b.start = s.minimum;
            b.counts = CountIntoBins(values, b.start, b.width, bins);
            if (b.width > 0.0) {
                b.lowerOuter = s.minimum < b.start;
                // The comparison is >= because the intervals are half-open, so a value on the last
                // upper edge lies outside them.
                b.upperOuter = s.maximum >= b.UpperEdge(bins - 1);
            }
            return b;
        }
        case THistogramRule::Width: {
            const double span = s.maximum - s.minimum;
            // Span 10 at width 3 needs ceil(3.33) = 4 bins.
            const double bins = rule.width > 0.0 ? std::ceil(span / rule.width) : 1.0;
            // Too fine a width falls back to MaxBins spanning bins instead of failing.
            if (!(rule.width > 0.0) || bins > MaxBins) return Spanning(values, s, MaxBins);
            if (!(span > 0.0)) return Spanning(values, s, 1);
            b.start = s.minimum;
            b.width = rule.width;
            // The largest value belongs in the last bin even when it lies on its upper edge.
            const int count = std::max(1, static_cast<int>(bins));
            b.counts = CountIntoBins(values, b.start, b.width, count);
            return b;
        }
        case THistogramRule::Automatic: {
            const auto [q1, q3] = Quartiles(values, s.minimum, s.maximum);
            const double fd = 2.0 * (q3 - q1) / std::cbrt(n);
            // Half the values equal (no spread between the quartiles): Sturges' count instead.
            const double bins = fd > 0.0 ? std::ceil((s.maximum - s.minimum) / fd) : std::ceil(std::log2(n)) + 1.0;
            // Clamped before the int cast, so a huge ratio cannot overflow it.
            return Spanning(values, s, static_cast<int>(std::clamp(bins, 1.0, double(MaxAutomaticBins))));
        }
    }
    return b;
}

}  // namespace ergolux
