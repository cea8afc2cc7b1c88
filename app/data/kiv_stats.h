#pragma once
// Statistics of one energy series over a range of pulses: count, minimum, maximum, mean,
// relative standard deviation, and on request a histogram with Scott's bin width.

#include <cstdint>
#include <span>
#include <vector>

namespace ergolux {

class TEnergy;

class TKivStats {
public:
    explicit TKivStats(const TEnergy& series) : series_(series) {}

    // Computes over pulses first..last (1-based, both included; swapped when reversed; a
    // one-pulse range is widened to six pulses). The range is kept within the recorded pulses.
    // False when no pulse lies in the range or the relative deviation is undefined (mean 0).
    // Reads the series' arrays: a thread other than the appending one holds its LockData().
    bool Calculate(std::int32_t first, std::int32_t last);
    void SetBinCount(std::int32_t n) { BinCount = n; }
    // Fills HistogramX/HistogramY (BinCount + 1 points, the first with count 0) from Values(),
    // with the mean and deviation of the last Calculate. Same lock rule as Calculate.
    void CalcHistogram();

    // The energies of the last range, in pulse order: a view of the series' array, not a copy
    // (a series of 100 million pulses would need another 800 MB). Valid until the series is
    // appended to or cleared; same lock rule as Calculate.
    std::span<const float> Values() const;

    std::int32_t FirstPulse = 0;
    std::int32_t LastPulse = 0;
    std::int32_t ValueCount = 0;
    double Minimum = 0.0;
    double Maximum = 0.0;
    double Mean = 0.0;
    double RelStdDev = 0.0;  // sample standard deviation / mean * 100
    std::int32_t BinCount = 0;
    std::vector<double> HistogramX;
    std::vector<double> HistogramY;

    // Mean and sample standard deviation (n - 1) in one pass over shifted sums; for one value
    // the deviation is 0. Used by Calculate and CalcHistogram, and by benchmarks.
    struct Moments {
        double minimum = 0.0, maximum = 0.0, mean = 0.0, stdDev = 0.0;
    };
    static Moments ComputeMoments(const double* values, std::size_t n);
    static Moments ComputeMoments(const float* values, std::size_t n);

private:
    const TEnergy& series_;
    double stdDev_ = 0.0;  // of the last range
};

}  // namespace ergolux
