#include "gui/chart/range_statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "data/energy.h"
#include "gui/chart/min_max_envelope.h"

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
    // The range as the measurement's statistics take it.
    first = std::clamp(first, 1, count);
    last = std::clamp(last, 1, count);
    if (last < first) std::swap(first, last);
    if (last == first) last = first <= INT_MAX - 5 ? first + 5 : INT_MAX;
    last = std::min(last, count);

    const bool extends = measurement_ == &m && times[0] == firstTime_ && first == FirstPulse && last >= LastPulse &&
                         LastPulse <= count && LastPulse >= FirstPulse;
    std::int32_t from = first;  // the first pulse not yet in the sums
    if (extends) {
        from = LastPulse + 1;
    } else {
        measurement_ = &m;
        firstTime_ = times[0];
        shift_ = energies[static_cast<std::size_t>(first) - 1];
        sum_ = squares_ = 0.0;
        Minimum = Maximum = shift_;
    }
    if (from <= last) {
        const float* v = energies.data() + (from - 1);
        const auto n = static_cast<std::size_t>(last - from + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(v[i]) - shift_;
            sum_ += d;
            squares_ += d * d;
        }
        const auto [lo, hi] = MinMaxOf(v, n);
        Minimum = std::min<double>(Minimum, lo);
        Maximum = std::max<double>(Maximum, hi);
        PulsesRead = static_cast<std::int64_t>(n);
    }
    FirstPulse = first;
    LastPulse = last;
    const double n = static_cast<double>(last - first + 1);
    Mean = shift_ + sum_ / n;
    StdDev = n > 1 ? std::sqrt(std::max(0.0, (squares_ - sum_ * sum_ / n) / (n - 1.0))) : 0.0;
    RelStdDev = StdDev / Mean * 100.0;
    ValueCount = static_cast<std::int32_t>(n);
    return std::isfinite(RelStdDev);
}

}  // namespace ergolux
