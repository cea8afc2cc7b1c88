/*
 * Computes the stability figures of a range of pulse energies. Both public Calculate overloads end
 * in calculate, which resets the figures and fills in moments and drift. It then runs the Allan
 * pass over pulse order, on a second thread when the ordered pulses are given and otherwise before
 * any reordering. Last come percentiles and mean-centred bands, found by partial selection on one
 * float copy. TDriftSums gathers the least-squares sums so they can be fed slice by slice, and a
 * cancel flag is polled between stages.
 */
#include "data/stability_figures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "data/range_moments.h"

namespace ergolux {

namespace {

constexpr double kHoursPerDay = 24.0;

// A null flag never cancels; a relaxed load is enough to see the flag eventually.
bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

// The order statistics at the (0-based) ranks asked for, by selections on one copy: the middle
// rank first, then those below it within the part before it and those above within the part
// after it, so that every further selection searches a smaller part.
template <typename Less>
void selectBetween(std::vector<float>& copy, std::size_t from, std::size_t to, const std::size_t* ranks,
                   std::size_t count, std::map<std::size_t, float>& out, Less less) {
    if (count == 0 || from >= to) return;
    // ranks must be sorted, unique and below copy.size(). With ranks {1, 2, 499, 500, 997}, rank
    // 499 is placed first. Ranks 1 and 2 are then sought in [0, 499), and 500 and 997 in [500, n),
    // because nth_element leaves no larger value before k and no smaller one after.
    const std::size_t middle = count / 2;
    const std::size_t k = ranks[middle];
    const auto begin = copy.begin();
    std::nth_element(begin + static_cast<std::ptrdiff_t>(from), begin + static_cast<std::ptrdiff_t>(k),
                     begin + static_cast<std::ptrdiff_t>(to), less);
    out[k] = copy[k];
    selectBetween(copy, from, k, ranks, middle, out, less);
    selectBetween(copy, k + 1, to, ranks + middle + 1, count - middle - 1, out, less);
}

template <typename Less>
void selectRanks(std::vector<float>& copy, std::vector<std::size_t> ranks, std::map<std::size_t, float>& out, Less less) {
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    out.clear();
    selectBetween(copy, 0, copy.size(), ranks.data(), ranks.size(), out, less);
}

struct PercentilePlace {
    std::size_t low;
    double fraction;
};

// n must be at least 1. For n = 1000 and 0.135 %, h = 999 * 0.00135 = 1.34865, giving low 1 and
// fraction 0.34865.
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
    // changes it by x[j] - 2 x[j + tau] + x[j + 2 tau]. Four chains run side by side over equal
    // parts of the range, so that the additions need not wait on each other, where starting them
    // (2 tau values each) costs little against the range; one chain otherwise.
    const std::size_t terms = n - 2 * t + 1;
    // Four chains are used only when 8 tau, the values summed to start them, is at most terms / 2.
    // Each chain then covers length = terms / 4 differences.
    const bool four = 4 * 2 * t <= terms / 2;
    const std::size_t length = four ? terms / 4 : terms;
    const auto first = [&](std::size_t start) {
        double a = 0.0, b = 0.0;
        for (std::size_t i = 0; i < t; ++i) {
            a += x[start + i];
            b += x[start + t + i];
        }
        return b - a;
    };
    const float* v = x.data();
    const auto step = [v, t](std::size_t j) {
        return static_cast<double>(v[j]) - 2.0 * static_cast<double>(v[j + t]) + static_cast<double>(v[j + 2 * t]);
    };
    double d0 = first(0), s0 = d0 * d0;
    double d1 = 0.0, s1 = 0.0, d2 = 0.0, s2 = 0.0, d3 = 0.0, s3 = 0.0;
    if (four) {
        d1 = first(length);
        d2 = first(2 * length);
        d3 = first(3 * length);
        s1 = d1 * d1;
        s2 = d2 * d2;
        s3 = d3 * d3;
        for (std::size_t j = 0; j + 1 < length; ++j) {
            d0 += step(j);
            d1 += step(j + length);
            d2 += step(j + 2 * length);
            d3 += step(j + 3 * length);
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        // What the equal parts left over continues the last chain.
        for (std::size_t j = 4 * length - 1; j + 1 < terms; ++j) {
            d3 += step(j);
            s3 += d3 * d3;
        }
    } else {
        for (std::size_t j = 0; j + 1 < terms; ++j) {
            d0 += step(j);
            s0 += d0 * d0;
        }
    }
    const double tt = static_cast<double>(t);
    // Each D is tau times the difference of two block means, so dividing the squares by tau
    // squared gives the header's formula over all terms differences.
    return std::sqrt((s0 + s1 + s2 + s3) / (2.0 * tt * tt * static_cast<double>(terms)));
}

void TDriftSums::Add(const float* energies, const double* times, std::size_t n) {
    if (n == 0) return;
    // The first pulse of the first slice sets the shift for every later slice and the start that
    // SpanHours measures from.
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
    // sxx is n times the variance of the shifted times: 0 when all stamps are equal, and the
    // negated test also catches NaN. Hours 0, 1, 2 with energies 10, 11, 12 give sxx = 5 - 9/3 = 2
    // and slope 2 / 2 = 1.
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
        // Only the copy needs memory; without it every figure is reset and false is returned.
        copy.assign(energies.begin(), energies.begin() + static_cast<std::ptrdiff_t>(n));
    } catch (const std::bad_alloc&) {
        *this = TStabilityFigures();
        return false;
    }
    return calculate(copy, energies.first(n), drift, cancel);
}

bool TStabilityFigures::Calculate(std::vector<float>&& energies, const TDriftSums& drift,
                                  const std::atomic<bool>* cancel) {
    // Moving into a local releases the caller's buffer on return; with no ordered span, the Allan
    // pass runs on this copy before it is reordered.
    std::vector<float> copy = std::move(energies);
    return calculate(copy, {}, drift, cancel);
}

bool TStabilityFigures::calculate(std::vector<float>& copy, std::span<const float> ordered, const TDriftSums& drift,
                                  const std::atomic<bool>* cancel) {
    *this = TStabilityFigures();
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
    // A zero or non-finite mean would divide by zero or spread non-finite values into every
    // relative figure; the moments stay filled in.
    if (Mean == 0.0 || !std::isfinite(Mean)) return false;
    PeakToPeak = (Maximum - Minimum) / Mean * 100.0;
    const double slope = drift.SlopePerHour();
    DriftPerHour = slope / Mean * 100.0;
    DriftChange = slope * drift.SpanHours() / Mean * 100.0;

    // The Allan deviation reads the pulses in their order. With the pulses themselves at hand it
    // runs on a second thread beside the selections, which reorder the copy; from the copy alone
    // it runs before them.
    const double mean = Mean;
    const std::int64_t count = ValueCount;
    std::vector<TAllanPoint> allan;
    bool allanDone = false;
    const auto allanOf = [&allan, &allanDone, mean, count, cancel](std::span<const float> values) {
        try {
            // tau doubles while four tau fits in the count: 100 pulses give tau 1, 2, 4, 8 and 16.
            for (std::int64_t tau = 1; 4 * tau <= count; tau *= 2) {
                if (cancelled(cancel)) return;
                allan.push_back({tau, AllanDeviation(values, tau) / mean});
            }
            // Set only when every tau was done; a cancel or a failed push_back leaves it false, so
            // calculate returns false.
            allanDone = true;
        } catch (const std::bad_alloc&) {
        }
    };
    std::thread beside;
    if (ordered.size() == n) {
        try {
            beside = std::thread(allanOf, ordered);
        } catch (const std::system_error&) {
            allanOf(ordered);  // no thread to be had: one after the other
        }
    } else {
        allanOf(copy);
    }
    // Joins the thread on every return below, so an early return never destroys a joinable thread
    // or leaves it writing to allan and allanDone after they are gone.
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } joiner{beside};
    if (cancelled(cancel)) return false;

    static constexpr double kPercents[] = {0.135, 2.275, 50.0, 97.725, 99.865};
    std::vector<std::size_t> ranks;
    for (const double p : kPercents) {
        const PercentilePlace place = percentilePlace(n, p);
        ranks.push_back(place.low);
        // Interpolation also needs the next order statistic unless h falls exactly on a rank or on
        // the last one; for n = 1000 the median needs 499 and 500.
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
        // Turns a share into the 0-based rank of the k-th nearest value, with k = ceil(share * n)
        // kept in 1..n. For n = 1000, 0.9545 gives rank 954 and 0.9973 gives rank 997.
        const auto k = static_cast<std::size_t>(std::ceil(share * static_cast<double>(n)));
        return std::clamp<std::size_t>(k, 1, n) - 1;
    };
    const std::size_t k9545 = bandRank(0.9545), k9973 = bandRank(0.9973);
    selectRanks(copy, {k9545, k9973}, sorted, nearer);
    Band9545 = std::abs(sorted[k9545] - mean) / mean * 100.0;
    Band9973 = std::abs(sorted[k9973] - mean) / mean * 100.0;
    if (beside.joinable()) beside.join();
    // An unfinished Allan pass leaves Allan empty while the other figures stay filled in.
    if (!allanDone) return false;
    Allan = std::move(allan);
    return true;
}

}  // namespace ergolux
