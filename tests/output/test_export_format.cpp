#include "output/export_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ergolux {
namespace {

std::string Energy(double v, char separator = '.') {
    char buffer[kEnergyTextCapacity];
    return std::string(buffer, FormatEnergy(v, separator, buffer));
}

std::string Time(double dayNumber, bool withMilliseconds = true) {
    char buffer[16];
    return std::string(buffer, FormatTimeOfDay(dayNumber, buffer, withMilliseconds));
}

double DayNumber(int h, int m, int s, double ms) {
    return 45356.0 + (h * 3600.0 + m * 60.0 + s + ms / 1000.0) / 86400.0;
}

struct EnergyCase {
    double value;
    const char* text;
};

TEST(FormatEnergy, SevenSignificantDigitsThreeDecimals) {
    const EnergyCase cases[] = {
        {12.3456, "12.346"},
        {-12.3456, "-12.346"},
        {0.0, "0.000"},
        {-0.0004, "0.000"},   // rounds to zero: no sign
        {0.0005, "0.001"},    // the double lies just above the half
        {1.0005, "1.000"},    // the double lies just below the half; x*1000 in double rounds it up
        {12.0625, "12.063"},  // an exact half goes away from zero
        {499.99949, "499.999"},
        {9999.9996, "10000.000"},
        {12345.6789, "12345.680"},  // seven significant digits, padded to three decimals
        {123456.789, "123456.800"},
        {1234567.89, "1234568.000"},
        {9999999.6, "1E7"},  // rounds to eight integer digits
        {12345678.9, "1.234568E7"},
        {-12345678.9, "-1.234568E7"},
    };
    for (const auto& c : cases) EXPECT_EQ(Energy(c.value), c.text) << c.value;
}

TEST(FormatEnergy, UsesTheGivenSeparatorAndNamesNonNumbers) {
    EXPECT_EQ(Energy(12.3456, ','), "12,346");
    EXPECT_EQ(Energy(12345678.9, ','), "1,234568E7");
    EXPECT_EQ(Energy(std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(Energy(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(Energy(-std::numeric_limits<double>::infinity()), "-INF");
}

TEST(FormatTimeOfDay, HoursMinutesSecondsMilliseconds) {
    EXPECT_EQ(Time(DayNumber(14, 3, 27, 123)), "14:03:27.123");
    EXPECT_EQ(Time(DayNumber(0, 0, 0, 0)), "00:00:00.000");
    EXPECT_EQ(Time(DayNumber(9, 5, 7, 9)), "09:05:07.009");
    // Rounding the whole date-time carries into the next day instead of a 24th hour.
    EXPECT_EQ(Time(DayNumber(23, 59, 59, 999.6)), "00:00:00.000");
    EXPECT_EQ(Time(DayNumber(14, 3, 27, 999.4)), "14:03:27.999");
    // Before 30 December 1899 the fraction still counts forward from midnight.
    EXPECT_EQ(Time(-1.25), "06:00:00.000");
    EXPECT_EQ(Time(std::numeric_limits<double>::quiet_NaN()), "00:00:00.000");
}

TEST(FormatTimeOfDay, WithoutMillisecondsDropsThem) {
    EXPECT_EQ(Time(DayNumber(14, 3, 27, 999), false), "14:03:27");
    EXPECT_EQ(Time(DayNumber(7, 0, 0, 0), false), "07:00:00");
}

}  // namespace
}  // namespace ergolux
