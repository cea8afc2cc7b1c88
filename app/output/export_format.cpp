/*
 * Writes export numbers and times character by character into caller buffers. FormatEnergy picks
 * the decimals from the magnitude, rounds exactly in long double and writes the integer and
 * fraction with the digit writers. Values of 10^7 and above, or values that round up to it, go to
 * WriteScientific, which reformats the output of std::to_chars. FormatTimeOfDay splits the day's
 * milliseconds into padded fields.
 */
#include "output/export_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/day_number.h"

namespace ergolux {

namespace {

// The exact rounding below multiplies a double by at most 10^3 in long double: 53 mantissa bits
// times a 10-bit factor fit into the 64 bits of x87 extended precision, so the product, its
// floor and the comparison with one half are all exact.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "exact decimal rounding needs a 64-bit long double mantissa");

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000};

// Digits come out least significant first, so they are collected and then copied in reverse; 20
// places hold the largest uint64. The do-while writes "0" for zero.
char* WriteUnsigned(std::uint64_t v, char* out) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

// Writes exactly width digits with leading zeros and drops higher digits: 5 with width 3 gives
// "005".
char* WritePadded(std::uint64_t v, int width, char* out) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return out + width;
}

char* WriteText(const char* text, char* out) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

// "1.234568E7": seven significant digits, trailing zeros of the mantissa dropped.
char* WriteScientific(double magnitude, bool negative, char decimalSeparator, char* out) {
    char buffer[kEnergyTextCapacity];
    // Six digits after the point give seven significant digits: 12345678 becomes "1.234568e+07".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 6);
    char* e = std::find(buffer, result.ptr, 'e');
    char* mantissaEnd = e;
    while (mantissaEnd > buffer && mantissaEnd[-1] == '0') --mantissaEnd;
    if (mantissaEnd > buffer && mantissaEnd[-1] == '.') --mantissaEnd;
    if (negative) *out++ = '-';
    for (char* p = buffer; p < mantissaEnd; ++p) *out++ = *p == '.' ? decimalSeparator : *p;
    *out++ = 'E';
    int exponent = 0;
    // The exponent is parsed back and rewritten without '+' or leading zeros: "e+07" becomes "E7".
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), result.ptr, exponent);
    const auto written = std::to_chars(out, out + 8, exponent);
    return written.ptr;
}

}  // namespace

char* FormatTimeOfDay(double dayNumber, char* out, bool withMilliseconds) {
    // Milliseconds since midnight: 45296789 gives 12:34:56.789.
    std::int64_t t = SplitDayNumber(dayNumber).millisecond;
    const auto ms = static_cast<std::uint64_t>(t % 1000);
    t /= 1000;
    out = WritePadded(static_cast<std::uint64_t>(t / 3600), 2, out);
    *out++ = ':';
    out = WritePadded(static_cast<std::uint64_t>(t / 60 % 60), 2, out);
    *out++ = ':';
    out = WritePadded(static_cast<std::uint64_t>(t % 60), 2, out);
    if (withMilliseconds) {
        *out++ = '.';
        out = WritePadded(ms, 3, out);
    }
    return out;
}

char* FormatEnergy(double value, char decimalSeparator, char* out) {
    if (std::isnan(value)) return WriteText("NAN", out);
    if (std::isinf(value)) return WriteText(value < 0 ? "-INF" : "INF", out);

    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    // Seven significant digits leave 3, 2, 1 or 0 decimals for 4, 5, 6 or 7 integer digits.
    const int decimals = magnitude < 1e4 ? 3 : magnitude < 1e5 ? 2 : magnitude < 1e6 ? 1 : magnitude < 1e7 ? 0 : -1;
    if (decimals < 0) return WriteScientific(magnitude, negative, decimalSeparator, out);

    // Example: 12.3456 × 1000 = 12345.6; the floor is 12345 and the fraction 0.6 ≥ 0.5, so rounded
    // is 12346, written as "12.346".
    const long double scaled = static_cast<long double>(magnitude) * static_cast<long double>(kPow10[decimals]);
    const long double whole = std::floor(scaled);
    auto rounded = static_cast<std::uint64_t>(whole);
    if (scaled - whole >= 0.5L) ++rounded;

    const std::uint64_t scale = kPow10[decimals];
    const std::uint64_t integerPart = rounded / scale;
    // Rounding can carry into an eighth digit: 9999999.6 has 0 decimals and rounds to 10000000, so
    // it also takes the scientific form.
    if (integerPart >= 10'000'000) return WriteScientific(magnitude, negative, decimalSeparator, out);

    // A negative value that rounds to zero, such as -0.0004, is written without its sign.
    if (negative && rounded != 0) *out++ = '-';
    out = WriteUnsigned(integerPart, out);
    *out++ = decimalSeparator;
    out = WritePadded(rounded % scale, decimals, out);
    // Fewer decimals are padded to three: 123456.789 with one decimal rounds to 1234568, which is
    // written "123456.8" followed by "00".
    for (int i = decimals; i < 3; ++i) *out++ = '0';
    return out;
}

}  // namespace ergolux
