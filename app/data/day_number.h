#pragma once
// Date-times as the meter and the measurement files keep them: a day number, the days since
// 30 December 1899 00:00 local time with the time of day as its fraction. Before that day the
// fraction still counts forward from midnight: -1.25 is 29 December 1899 06:00.

#include <cstdint>

namespace ergolux {

inline constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

struct DayAndTime {
    std::int64_t day = 0;          // days since 30 December 1899
    std::int64_t millisecond = 0;  // since midnight, 0 .. kMillisecondsPerDay - 1
};

// The whole date-time is rounded to milliseconds (halves to even), so that 23:59:59.9996
// becomes 00:00:00.000 of the next day rather than a 24th hour. A value that is not a number,
// or too large for any date, gives day 0 at midnight.
DayAndTime SplitDayNumber(double dayNumber);

// The day number of a day and a time of day (milliseconds since midnight).
double JoinDayNumber(std::int64_t day, std::int64_t millisecond);

}  // namespace ergolux
