/*
 * Converts day numbers to a whole day and a time of day and back, rounding once, at the
 * millisecond.
 */
#include "data/day_number.h"

#include <cmath>

namespace ergolux {

DayAndTime SplitDayNumber(double dayNumber) {
    const double total = std::nearbyint(dayNumber * static_cast<double>(kMillisecondsPerDay));
    if (!(std::fabs(total) < 9.0e18)) return {};  // not a number, or no date the system can hold
    const auto ms = static_cast<std::int64_t>(total);
    // Splitting the magnitude keeps the millisecond non-negative: -1.25 days is -108000000 ms,
    // giving day -1 and 21600000 ms (06:00).
    const std::int64_t magnitude = ms < 0 ? -ms : ms;
    const std::int64_t day = magnitude / kMillisecondsPerDay;
    return {ms < 0 ? -day : day, magnitude % kMillisecondsPerDay};
}

double JoinDayNumber(std::int64_t day, std::int64_t millisecond) {
    const double fraction = static_cast<double>(millisecond) / static_cast<double>(kMillisecondsPerDay);
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

}  // namespace ergolux
