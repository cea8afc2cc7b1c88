/*
 * Computes the statistics of a pulse range, either in one call or in steps. Start decides whether
 * the sums already held can be extended or must begin afresh, and it records the target end.
 * Continue feeds energies into the running moments slice by slice until the target is reached.
 * finish then copies the moments into the public figures. The measurement pointer, its first time
 * stamp and first_ together identify which sums are held and tell whether they may be reused.
 */
#include "gui/chart/range_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/energy.h"
#include "data/range_moments.h"

namespace ergolux {

namespace {

std::int32_t PulseCount(const TEnergy& m) {
    return static_cast<std::int32_t>(std::min(m.Energies().size(), m.Times().size()));
}

}  // namespace

bool TRangeStatistics::Calculate(const TEnergy& m, std::int32_t first, std::int32_t last) {
    // PulsesRead counts only the pulses this call has to add to the sums, so a range that merely
    // grew reports just its new pulses.
    PulsesRead = Start(m, first, last);
    Continue(m, std::numeric_limits<std::size_t>::max());
    return valid_;
}

std::int64_t TRangeStatistics::Start(const TEnergy& m, std::int32_t first, std::int32_t last) {
    const std::int32_t count = PulseCount(m);
    if (count <= 0) {
        measurement_ = nullptr;
        first_ = readTo_ = target_ = 0;
        sums_.Reset();
        ValueCount = 0;
        valid_ = false;
        return 0;
    }
    const TPulseRange range = CursorStatisticRange(first, last, count);
    if (!extends(m, range, count)) {
        measurement_ = &m;
        // Keeping the first time stamp lets a measurement that was emptied and refilled at the
        // same address still count as a different series.
        firstTime_ = m.Times()[0];
        sums_.Reset();
        first_ = range.first;
        // The sums hold nothing yet, so readTo_ sits one before the first pulse. For the range
        // 1..10, readTo_ is 0 and left is 10.
        readTo_ = range.first - 1;
    }
    target_ = range.last;
    // Clamping to zero covers a target that the pulses already read reach exactly, for example
    // readTo_ 10 with target_ 10.
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{target_} - readTo_);
    if (left == 0) finish();
    return left;
}

bool TRangeStatistics::extends(const TEnergy& m, const TPulseRange& range, std::int32_t count) const {
    // A range that only grew at its end since (also one still being read) goes on from its sums.
    return measurement_ == &m && m.Times()[0] == firstTime_ && range.first == first_ && range.last >= readTo_ &&
           readTo_ <= count;
}

std::int64_t TRangeStatistics::ToRead(const TEnergy& m, std::int32_t first, std::int32_t last) const {
    const std::int32_t count = PulseCount(m);
    if (count <= 0) return 0;
    const TPulseRange range = CursorStatisticRange(first, last, count);
    const std::int32_t from = extends(m, range, count) ? readTo_ + 1 : range.first;
    return std::max<std::int64_t>(0, std::int64_t{range.last} - from + 1);
}

bool TRangeStatistics::StillHolds(const TEnergy& m) const {
    // max(target_, 1) makes an empty measurement fail the check even when target_ is 0.
    return measurement_ == &m && PulseCount(m) >= std::max(target_, 1) && m.Times()[0] == firstTime_;
}

bool TRangeStatistics::Continue(const TEnergy& m, std::size_t maxPulses) {
    if (Done()) return true;
    // Pulses are 1-based, so energy index readTo_ is the pulse just after the sums.
    const std::size_t n = std::min(maxPulses, static_cast<std::size_t>(target_ - readTo_));
    sums_.AddSlice(m.Energies().data() + readTo_, n);
    readTo_ += static_cast<std::int32_t>(n);
    if (!Done()) return false;
    finish();
    return true;
}

void TRangeStatistics::finish() {
    sums_.EndSlices();
    FirstPulse = first_;
    LastPulse = readTo_;
    Minimum = sums_.Minimum();
    Maximum = sums_.Maximum();
    Mean = sums_.Mean();
    StdDev = sums_.StdDev();
    RelStdDev = sums_.RelStdDev();
    ValueCount = static_cast<std::int32_t>(sums_.Count());
    // A mean of 0 makes RelStdDev infinite or NaN, and the result then counts as invalid.
    valid_ = ValueCount > 0 && std::isfinite(RelStdDev);
}

}  // namespace ergolux
