#pragma once
// How stable a laser was over a range of pulses: the figures an acceptance test asks for beyond
// mean and deviation.
//
//  - Peak-to-peak: (largest - smallest energy) / mean * 100.
//  - Median and the percentiles 0.135, 2.275, 97.725 and 99.865 % (the -3, -2, +2 and +3 sigma
//    points of a normal distribution). Percentile p of n sorted energies x[0..n-1] is taken by
//    linear interpolation between order statistics: h = (n - 1) * p / 100,
//    x[floor(h)] + (h - floor(h)) * (x[floor(h) + 1] - x[floor(h)]) (numpy's default).
//  - The smallest symmetric band around the mean that holds 95.45 % (99.73 %) of the pulses, as
//    per cent of the mean: the k-th smallest |x - mean|, k = ceil(0.9545 * n) (ceil(0.9973 * n)),
//    divided by the mean, times 100.
//  - Drift: the least-squares slope of energy over time, as per cent of the mean per hour, and
//    the change that slope makes from the first to the last pulse's time (per cent of the mean).
//    Both 0 when the range has one time stamp only.
//  - The relative overlapping Allan deviation at averaging lengths tau = 1, 2, 4, ... pulses up
//    to a quarter of the range: with y_j(tau) the mean of pulses j..j+tau-1,
//    sigma^2(tau) = sum over j = 0..n-2tau of (y_{j+tau}(tau) - y_j(tau))^2 / (2 (n - 2tau + 1)),
//    reported as sigma(tau) / mean. White noise falls as tau^-1/2; drift makes it rise.
//
// Memory: one copy of the range's energies as 32-bit floats (4 bytes a pulse) for the order
// statistics, which are found by selection, never by sorting everything. Time: a few passes over
// the range, and one per averaging length; given the pulses themselves, the Allan deviation runs
// on a second thread beside the selections.
//
// The drift is fitted from sums shifted by the first pulse (TDriftSums): sound as long as the
// time stamps' spread is not tiny against their distance from the first (it never is: they start
// there).

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace ergolux {

// The sums the drift is fitted from, taken in one pass over energies and time stamps (shifted by
// the first pulse's, so that they stay small); they can be taken slice by slice.
class TDriftSums {
public:
    void Add(const float* energies, const double* times, std::size_t n);
    // The least-squares slope in energy units per hour; 0 without a spread of time stamps.
    double SlopePerHour() const;
    // Hours from the first pulse to the last one added.
    double SpanHours() const;

private:
    std::int64_t n_ = 0;
    double t0_ = 0.0, x0_ = 0.0, tLast_ = 0.0;
    double st_ = 0.0, sx_ = 0.0, stt_ = 0.0, stx_ = 0.0;
};

struct TAllanPoint {
    std::int64_t tau = 0;      // pulses averaged
    double deviation = 0.0;    // relative (sigma / mean), not per cent
};

class TStabilityFigures {
public:
    // Computes every figure over energies (time stamps in days, one per energy). False when the
    // range is empty, the mean is 0, the memory for the copy is lacking, or cancel was set (then
    // the figures are incomplete). Reads the spans only.
    bool Calculate(std::span<const float> energies, std::span<const double> times,
                   const std::atomic<bool>* cancel = nullptr);
    // The same from a copy of the energies (in pulse order; reordered and released here) and the
    // drift sums of the same pulses: for a caller that took both slice by slice.
    bool Calculate(std::vector<float>&& energies, const TDriftSums& drift, const std::atomic<bool>* cancel = nullptr);

    std::int64_t ValueCount = 0;
    double Mean = 0.0;
    double StdDev = 0.0;     // sample standard deviation
    double RelStdDev = 0.0;  // per cent of the mean
    double Minimum = 0.0;
    double Maximum = 0.0;
    double PeakToPeak = 0.0;  // per cent of the mean
    double Median = 0.0;
    double Percentile0135 = 0.0;
    double Percentile2275 = 0.0;
    double Percentile97725 = 0.0;
    double Percentile99865 = 0.0;
    double Band9545 = 0.0;  // per cent of the mean, half-width
    double Band9973 = 0.0;
    double DriftPerHour = 0.0;  // per cent of the mean per hour
    double DriftChange = 0.0;   // per cent of the mean, first to last pulse
    std::vector<TAllanPoint> Allan;

    // The overlapping Allan deviation (absolute, in the energies' unit) of values at tau; 0 when
    // the range holds fewer than 2 tau values. Exposed for the benchmarks and tests.
    static double AllanDeviation(std::span<const float> values, std::int64_t tau);

private:
    // copy: the energies, reordered here; ordered: the same in pulse order, or empty.
    bool calculate(std::vector<float>& copy, std::span<const float> ordered, const TDriftSums& drift,
                   const std::atomic<bool>* cancel);
};

}  // namespace ergolux
