#include "data/stability_figures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <new>

#include "data/range_moments.h"

namespace ergolux {

namespace {

constexpr double kHoursPerDay = 24.0;

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

// The order statistics at the (0-based) ranks asked for, by successive selections on one copy:
// each selection leaves everything of a lower rank before it, so the next one searches only what
// lies behind.
template <typename Less>
void selectRanks(std::vector<float>& copy, std::vector<std::size_t> ranks, std::map<std::size_t, float>& out, Less less) {
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    out.clear();
    std::size_t from = 0;
    for (const std::size_t k : ranks) {
        std::nth_element(copy.begin() + static_cast<std::ptrdiff_t>(from), copy.begin() + static_cast<std::ptrdiff_t>(k),
                         copy.end(), less);
        out[k] = copy[k];
        from = k + 1;
    }
}

struct PercentilePlace {
    std::size_t low;
    double fraction;
};

PercentilePlace percentilePlace(std::size_t n, double percent) {
    const double h = static_cast<double>(n - 1) * (percent / 100.0);
    const double low = std::floor(h);
    return {static_cast<std::size_t>(low), h - low};
}

}  // namespace

double TStabilityFigures::AllanDeviation(std::span<const float> x, std::int64_t tau) {
    const std::size_t n = x.size();
    if (tau < 1 || n < 2 * static_cast<std::size_t>(tau)) return 0.0;
    const auto t = static_cast<std::size_t>(tau);
    // D_j = (sum of the tau values from j + tau) - (sum of the tau values from j); moving j by one
    // changes it by x[j] - 2 x[j + tau] + x[j + 2 tau]. Several chains run side by side over
    // parts of the range, so that the additions need not wait on each other.
    const std::size_t terms = n - 2 * t + 1;
    const std::size_t chains = terms >= 64 * t ? 4 : 1;
    const std::size_t length = terms / chains;
    double d[4] = {}, sum[4] = {};
    for (std::size_t c = 0; c < chains; ++c) {
        const std::size_t start = c * length;
        double a = 0.0, b = 0.0;
        for (std::size_t i = 0; i < t; ++i) {
            a += x[start + i];
            b += x[start + t + i];
        }
        d[c] = b - a;
        sum[c] = d[c] * d[c];
    }
    const float* v = x.data();
    if (chains == 4) {
        for (std::size_t i = 1; i < length; ++i) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::size_t j = c * length + i - 1;
                d[c] += static_cast<double>(v[j]) - 2.0 * v[j + t] + v[j + 2 * t];
                sum[c] += d[c] * d[c];
            }
        }
    } else {
        for (std::size_t j = 0; j + 1 < length; ++j) {
            d[0] += static_cast<double>(v[j]) - 2.0 * v[j + t] + v[j + 2 * t];
            sum[0] += d[0] * d[0];
        }
    }
    // What the equal parts left over continues the last chain.
    const std::size_t last = chains - 1;
    for (std::size_t j = chains * length - 1; j + 1 < terms; ++j) {
        d[last] += static_cast<double>(v[j]) - 2.0 * v[j + t] + v[j + 2 * t];
        sum[last] += d[last] * d[last];
    }
    const double total = sum[0] + sum[1] + sum[2] + sum[3];
    const double tt = static_cast<double>(t);
    return std::sqrt(total / (2.0 * tt * tt * static_cast<double>(terms)));
}

void TDriftSums::Add(const float* energies, const double* times, std::size_t n) {
    if (n == 0) return;
    if (n_ == 0) {
        t0_ = times[0];
        x0_ = energies[0];
    }
    double st = 0.0, sx = 0.0, stt = 0.0, stx = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (times[i] - t0_) * kHoursPerDay;
        const double x = static_cast<double>(energies[i]) - x0_;
        st += t;
        sx += x;
        stt += t * t;
        stx += t * x;
    }
    st_ += st;
    sx_ += sx;
    stt_ += stt;
    stx_ += stx;
    tLast_ = times[n - 1];
    n_ += static_cast<std::int64_t>(n);
}

double TDriftSums::SlopePerHour() const {
    if (n_ < 2) return 0.0;
    const double n = static_cast<double>(n_);
    const double sxx = stt_ - st_ * st_ / n;
    if (!(sxx > 0.0)) return 0.0;
    return (stx_ - st_ * sx_ / n) / sxx;
}

double TDriftSums::SpanHours() const { return n_ == 0 ? 0.0 : (tLast_ - t0_) * kHoursPerDay; }

bool TStabilityFigures::Calculate(std::span<const float> energies, std::span<const double> times,
                                  const std::atomic<bool>* cancel) {
    const std::size_t n = std::min(energies.size(), times.size());
    TDriftSums drift;
    drift.Add(energies.data(), times.data(), n);
    std::vector<float> copy;
    try {
        copy.assign(energies.begin(), energies.begin() + static_cast<std::ptrdiff_t>(n));
    } catch (const std::bad_alloc&) {
        *this = TStabilityFigures();
        return false;
    }
    return Calculate(std::move(copy), drift, cancel);
}

bool TStabilityFigures::Calculate(std::vector<float>&& energies, const TDriftSums& drift,
                                  const std::atomic<bool>* cancel) {
    *this = TStabilityFigures();
    std::vector<float> copy = std::move(energies);
    const std::size_t n = copy.size();
    if (n == 0) return false;

    TRangeMoments moments;
    moments.Add(copy.data(), n);
    ValueCount = static_cast<std::int64_t>(n);
    Mean = moments.Mean();
    StdDev = moments.StdDev();
    RelStdDev = moments.RelStdDev();
    Minimum = moments.Minimum();
    Maximum = moments.Maximum();
    if (Mean == 0.0 || !std::isfinite(Mean)) return false;
    PeakToPeak = (Maximum - Minimum) / Mean * 100.0;
    const double slope = drift.SlopePerHour();
    DriftPerHour = slope / Mean * 100.0;
    DriftChange = slope * drift.SpanHours() / Mean * 100.0;

    // The Allan deviation reads the pulses in their order: before the selections reorder them.
    const double mean = Mean;
    for (std::int64_t tau = 1; 4 * tau <= ValueCount; tau *= 2) {
        if (cancelled(cancel)) return false;
        Allan.push_back({tau, AllanDeviation(copy, tau) / mean});
    }
    if (cancelled(cancel)) return false;

    static constexpr double kPercents[] = {0.135, 2.275, 50.0, 97.725, 99.865};
    std::vector<std::size_t> ranks;
    for (const double p : kPercents) {
        const PercentilePlace place = percentilePlace(n, p);
        ranks.push_back(place.low);
        if (place.fraction > 0.0 && place.low + 1 < n) ranks.push_back(place.low + 1);
    }
    std::map<std::size_t, float> sorted;
    selectRanks(copy, ranks, sorted, std::less<float>());
    double results[5];
    for (std::size_t i = 0; i < 5; ++i) {
        const PercentilePlace place = percentilePlace(n, kPercents[i]);
        const double a = sorted[place.low];
        results[i] = place.fraction > 0.0 && place.low + 1 < n ? a + place.fraction * (sorted[place.low + 1] - a) : a;
    }
    Percentile0135 = results[0];
    Percentile2275 = results[1];
    Median = results[2];
    Percentile97725 = results[3];
    Percentile99865 = results[4];
    if (cancelled(cancel)) return false;

    const auto nearer = [mean](float a, float b) { return std::abs(a - mean) < std::abs(b - mean); };
    const auto bandRank = [n](double share) {
        const auto k = static_cast<std::size_t>(std::ceil(share * static_cast<double>(n)));
        return std::clamp<std::size_t>(k, 1, n) - 1;
    };
    const std::size_t k9545 = bandRank(0.9545), k9973 = bandRank(0.9973);
    selectRanks(copy, {k9545, k9973}, sorted, nearer);
    Band9545 = std::abs(sorted[k9545] - mean) / mean * 100.0;
    Band9973 = std::abs(sorted[k9973] - mean) / mean * 100.0;
    return true;
}

}  // namespace ergolux
