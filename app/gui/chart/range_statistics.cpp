#include "gui/chart/range_statistics.h"

#include <algorithm>
#include <cmath>

#include "data/energy.h"
#include "data/range_moments.h"

namespace ergolux {

bool TRangeStatistics::Calculate(const TEnergy& m, std::int32_t first, std::int32_t last) {
    PulsesRead = 0;
    const auto energies = m.Energies();
    const auto times = m.Times();
    const auto count = static_cast<std::int32_t>(std::min(energies.size(), times.size()));
    ValueCount = 0;
    if (count <= 0) {
        measurement_ = nullptr;
        return false;
    }
    const TPulseRange range = CursorStatisticRange(first, last, count);
    first = range.first;
    last = range.last;

    const bool extends = measurement_ == &m && times[0] == firstTime_ && first == FirstPulse && last >= LastPulse &&
                         LastPulse <= count && LastPulse >= FirstPulse;
    std::int32_t from = first;  // the first pulse not yet in the sums
    if (extends) {
        from = LastPulse + 1;
    } else {
        measurement_ = &m;
        firstTime_ = times[0];
        sums_.Reset();
    }
    if (from <= last) {
        const auto n = static_cast<std::size_t>(last - from + 1);
        sums_.Add(energies.data() + (from - 1), n);
        PulsesRead = static_cast<std::int64_t>(n);
    }
    FirstPulse = first;
    LastPulse = last;
    Minimum = sums_.Minimum();
    Maximum = sums_.Maximum();
    Mean = sums_.Mean();
    StdDev = sums_.StdDev();
    RelStdDev = sums_.RelStdDev();
    ValueCount = static_cast<std::int32_t>(sums_.Count());
    return std::isfinite(RelStdDev);
}

}  // namespace ergolux
