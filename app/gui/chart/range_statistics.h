#pragma once
// The statistics of a measurement's pulse range as the statistic panel shows them while pulses
// arrive: the same numbers as TEnergy::CalcStatistics (count, minimum, maximum, mean, relative
// sample standard deviation; the range clamped to the series, a one-pulse range widened to six
// pulses), but a range that only grew at its end since the last call (the right cursor following
// the newest pulse) costs only its new pulses. Any other range, or a measurement that was
// emptied since, is computed afresh.
//
// A long range may be computed in steps (Start, then Continue until it says done), so that the
// window can do its other work in between; the figures are those Calculate gives, bit for bit.
// Until the last step the public figures keep what they were.
//
// It leaves the measurement's own statistics object alone. Reads the measurement's arrays: on the
// thread that appends to it (the main thread).

#include <cstddef>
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

    // --- in steps ------------------------------------------------------------------------------
    // Begins the statistics over pulses first..last: returns how many pulses Continue has still
    // to read (the new end of a range that only grew since, or the whole range). A range with
    // none to read is done at once (Valid() tells its outcome).
    std::int64_t Start(const TEnergy& measurement, std::int32_t first, std::int32_t last);
    // Reads up to maxPulses more of the started range (a multiple of TRangeMoments::Lanes, so that
    // the figures come out as from one pass); true once the whole range is read and the figures
    // are set. Must be called with the measurement given to Start, while it still holds the
    // started range (StillHolds).
    bool Continue(const TEnergy& measurement, std::size_t maxPulses);
    // How many pulses Start would read for that range (what the figures held now spare of it).
    std::int64_t ToRead(const TEnergy& measurement, std::int32_t first, std::int32_t last) const;
    // Whether the measurement is the one started on and still holds the started range (it was
    // not emptied since).
    bool StillHolds(const TEnergy& measurement) const;
    // Whether a started range is read completely.
    bool Done() const { return readTo_ >= target_; }
    // The outcome of the last completed range (what Calculate returned).
    bool Valid() const { return valid_; }
    // The range started last.
    std::int32_t TargetFirst() const { return first_; }
    std::int32_t TargetLast() const { return target_; }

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
    // Where Start would begin reading for that range of a series of count pulses: from the pulse
    // after the sums (true) or afresh.
    bool extends(const TEnergy& measurement, const TPulseRange& range, std::int32_t count) const;
    void finish();

    const TEnergy* measurement_ = nullptr;
    double firstTime_ = 0.0;  // the measurement's first time stamp when the sums began
    TRangeMoments sums_;      // of the pulses first_..readTo_
    std::int32_t first_ = 0;
    std::int32_t readTo_ = 0;   // the last pulse in the sums
    std::int32_t target_ = 0;   // the last pulse of the started range
    bool valid_ = false;
};

}  // namespace ergolux
