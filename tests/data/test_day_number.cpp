// Day numbers split into day and time of day and joined again.

#include "data/day_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace ergolux {
namespace {

// Milliseconds in an hour, 60 * 60 * 1000, used to build the expected times of day.
constexpr std::int64_t kHour = 3'600'000;

// In the afternoon case, 0.5 day is 12 hours and 0.25 / 24 day is a quarter hour, so 12 * kHour +
// kHour / 4 = 44,100,000 ms. The carry case lies 0.4 ms before midnight and rounds to a whole day,
// so it gives the next day at 0. For -1.25 the sign stays with the day and the fraction 0.25 gives
// 6 hours. NaN and 1e300 both give day 0 at 0.
TEST(DayNumber, SplitRoundsTheWholeDateTimeToMilliseconds) {
    struct Case {
        const char* what;
        double dayNumber;
        std::int64_t day, millisecond;
    };
    const Case cases[] = {
        {"epoch", 0.0, 0, 0},
        {"afternoon", 45356.5 + 0.25 / 24, 45356, 12 * kHour + kHour / 4},
        {"last half millisecond carries into the next day", 45356.0 + (kMillisecondsPerDay - 0.4) / kMillisecondsPerDay,
         45357, 0},
        {"before the epoch the fraction counts forward", -1.25, -1, 6 * kHour},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {"no date", 1e300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DayAndTime t = SplitDayNumber(c.dayNumber);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.millisecond, c.millisecond);
    }
}

// Join, then split, must give back each pair, including a negative day and the last millisecond of
// a day.
TEST(DayNumber, JoinIsTheInverseOfSplit) {
    for (const std::int64_t day : {std::int64_t{45356}, std::int64_t{0}, std::int64_t{-3}}) {
        for (const std::int64_t ms : {std::int64_t{0}, std::int64_t{1}, 6 * kHour + 123, kMillisecondsPerDay - 1}) {
            const DayAndTime t = SplitDayNumber(JoinDayNumber(day, ms));
            EXPECT_EQ(t.day, day) << day << " " << ms;
            EXPECT_EQ(t.millisecond, ms) << day << " " << ms;
        }
    }
}

}  // namespace
}  // namespace ergolux
