/*
 * Computes summary statistics and a histogram over a range of pulses of one energy series.
 * Calculate clamps the range with StatisticRange, records it in FirstPulse and LastPulse, and
 * takes the moments in one pass. CalcHistogram reads Values(), a view over that recorded range,
 * and uses the Mean and stdDev_ of the last Calculate, so it must follow one.
 */
#include "data/kiv_stats.h"

#include "data/bin_counts.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "data/energy.h"
#include "data/range_moments.h"

namespace ergolux {

namespace {

template <typename T>
TKivStats::Moments momentsOf(const T* src, std::size_t n) {
    TKivStats::Moments m;
    if (n == 0) return m;
    TRangeMoments sums;
    sums.Add(src, n);
    m.minimum = sums.Minimum();
    m.maximum = sums.Maximum();
    m.mean = sums.Mean();
    m.stdDev = sums.StdDev();
    return m;
}

}  // namespace

TKivStats::Moments TKivStats::ComputeMoments(const double* values, std::size_t n) { return momentsOf(values, n); }
TKivStats::Moments TKivStats::ComputeMoments(const float* values, std::size_t n) { return momentsOf(values, n); }

std::span<const float> TKivStats::Values() const {
    const auto energies = series_.Energies();
    if (FirstPulse < 1 || LastPulse < FirstPulse || static_cast<std::size_t>(LastPulse) > energies.size()) return {};
    return energies.subspan(static_cast<std::size_t>(FirstPulse - 1),
                            static_cast<std::size_t>(LastPulse - FirstPulse + 1));
}

bool TKivStats::Calculate(std::int32_t first, std::int32_t last) {
    try {
        const TPulseRange range = StatisticRange(first, last, series_.Count());
        // The bounds are stored before the empty check, so they always describe this call's range.
        FirstPulse = range.first;
        LastPulse = range.last;
        if (range.Empty()) return false;
        first = range.first;
        last = range.last;
        const auto n = static_cast<std::size_t>(last - first + 1);
        // Pulses are 1-based: first 3 and last 7 read indices 2..6, with n = 5.
        const Moments m = momentsOf(series_.Energies().data() + (first - 1), n);
        stdDev_ = m.stdDev;
        Minimum = m.minimum;
        Maximum = m.maximum;
        Mean = m.mean;
        // For example, mean 10 and deviation 0.5 give 5 (per cent).
        RelStdDev = m.stdDev / m.mean * 100.0;
        ValueCount = static_cast<std::int32_t>(n);
        return std::isfinite(RelStdDev);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TKivStats::CalcHistogram() {
    HistogramX.clear();
    HistogramY.clear();
    const std::span<const float> values = Values();
    if (values.empty()) return;
    const int bins = std::max(BinCount, 0);
    const double n = static_cast<double>(values.size());
    // Scott's rule: deviation 2 over 1000 values gives 3.49 * 2 / 10 = 0.698.
    const double width = 3.49 * stdDev_ / std::cbrt(n);
    // The bins are centred on the mean but start no lower than the minimum. With mean 100, 10 bins
    // and width 0.698, start is 96.51, raised to 97 if that is the minimum.
    double start = Mean - (bins / 2.0) * width;
    if (start < Minimum) start = Minimum;

    const std::vector<double> counts = CountIntoBins(values, start, width, bins);
    HistogramX.reserve(static_cast<std::size_t>(bins) + 1);
    HistogramY.reserve(static_cast<std::size_t>(bins) + 1);
    // A zero point half a width before the first bin leads the curve, and each later point is a
    // bin centre.
    HistogramX.push_back(start - width / 2.0);
    HistogramY.push_back(0.0);
    for (int k = 0; k < bins; ++k) {
        HistogramX.push_back(start + k * width + width / 2.0);
        HistogramY.push_back(counts[static_cast<std::size_t>(k)]);
    }
}

}  // namespace ergolux
