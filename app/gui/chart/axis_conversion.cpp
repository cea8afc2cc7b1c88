#include "gui/chart/axis_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/energy.h"

namespace ergolux {

namespace {
std::int32_t ClampToInt(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::round(v), lo, hi));
}
}  // namespace

double TAxisConversion::PulseToX(const TEnergy& m, double p, bool timeBased) {
    if (!timeBased) return p;
    const auto times = m.Times();
    if (times.empty()) return 0.0;
    const double last = static_cast<double>(times.size());
    const double pulse = std::isnan(p) ? 1.0 : std::clamp(std::round(p), 1.0, last);
    return times[static_cast<std::size_t>(pulse) - 1] - times[0];
}

std::int32_t TAxisConversion::XToPulse(const TEnergy& m, double x, bool timeBased) {
    if (!timeBased) return ClampToInt(x);
    const auto times = m.Times();
    if (times.empty()) return 0;
    std::int32_t i = m.IndexOfTime(x + times[0]);
    // x + Times[0] may round just below the time stamp it came from: compare as the chart does,
    // relative to the first pulse, so that the x of a pulse gives that pulse.
    const auto n = static_cast<std::int32_t>(times.size());
    const auto at = [&](std::int32_t k) { return times[static_cast<std::size_t>(k)] - times[0]; };
    if (i + 1 < n && at(i) < x && at(i + 1) <= x) ++i;
    return i + 1;
}

double TAxisConversion::LastX(const TEnergy& m, bool timeBased) {
    const auto times = m.Times();
    if (times.empty()) return 0.0;
    return timeBased ? times.back() - times[0] : TEnergy::PulseNumber(times.size() - 1);
}

}  // namespace ergolux
