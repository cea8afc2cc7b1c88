#pragma once
// Number and time texts of the exports, written straight into a caller's buffer so that a
// million lines cost no allocation and no stream formatting.

#include <cstddef>
#include <cstdint>

namespace ergolux {

// Longest text FormatEnergy writes (scientific form of a huge value, sign included).
inline constexpr std::size_t kEnergyTextCapacity = 32;

// The time of day of a day number (see data/day_number.h: rounded to milliseconds as a whole,
// so never a 24th hour) as "hh:nn:ss.zzz" (12 characters) or, without milliseconds, "hh:nn:ss"
// (8 characters), 24-hour clock. Returns the end of the written text.
char* FormatTimeOfDay(double dayNumber, char* out, bool withMilliseconds = true);

// Fixed-point text with 7 significant digits and 3 decimals: the value is rounded to at most
// 7 significant digits and at most 3 decimals (exact decimal rounding of the binary value,
// halves away from zero), then written with exactly 3 decimals: 12.3456 -> "12.346",
// 123456.789 -> "123456.800". A value that needs more than 7 integer digits is written in the
// general scientific form ("1.234568E7"); not-a-number and infinities as "NAN", "INF", "-INF".
// A value that rounds to zero is written without a sign. out must hold kEnergyTextCapacity
// characters; returns the end of the written text.
char* FormatEnergy(double value, char decimalSeparator, char* out);

}  // namespace ergolux
