#pragma once
// The statistics of a measurement's pulse range as the statistic panel shows them while pulses
// arrive: the same numbers as TEnergy::CalcStatistics (count, minimum, maximum, mean, relative
// sample standard deviation; the range clamped to the series, a one-pulse range widened to six
// pulses), but a range that only grew at its end since the last call (the right cursor following
// the newest pulse) costs only its new pulses. Any other range, or a measurement that was
// emptied since, is computed afresh.
//
// It leaves the measurement's own statistics object alone. Reads the measurement's arrays: on the
// thread that appends to it (the main thread).

#include <cstdint>

#include "data/range_moments.h"

namespace ergolux {

class TEnergy;

class TRangeStatistics {
public:
    // Statistics over pulses first..last (1-based); false (and ValueCount 0) when the range holds
    // no pulse or the relative deviation is not a number (mean 0).
    bool Calculate(const TEnergy& measurement, std::int32_t first, std::int32_t last);
    // Forget what was computed (the next Calculate reads its whole range).
    void Reset() { measurement_ = nullptr; }

    std::int32_t FirstPulse = 0;
    std::int32_t LastPulse = 0;
    std::int32_t ValueCount = 0;
    double Minimum = 0.0;
    double Maximum = 0.0;
    double Mean = 0.0;
    double StdDev = 0.0;     // sample standard deviation
    double RelStdDev = 0.0;  // StdDev / Mean * 100

    // Pulses read by the last Calculate (for tests of the incremental path).
    std::int64_t PulsesRead = 0;

private:
    const TEnergy* measurement_ = nullptr;
    double firstTime_ = 0.0;  // the measurement's first time stamp when the sums began
    TRangeMoments sums_;      // of the pulses FirstPulse..LastPulse
};

}  // namespace ergolux
