#include "data/text_line_parser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace ergolux {

namespace {

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline std::size_t digitRun(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i - from;
}

// Eight bytes at once, the first byte in the lowest bits.
inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// True when all eight bytes are ASCII digits: no byte may drop below '0' or rise above '9'.
inline bool eightDigits(std::uint64_t v) {
    return (((v + 0x4646464646464646ULL) | (v - 0x3030303030303030ULL)) & 0x8080808080808080ULL) == 0;
}

// The number the eight digit bytes spell.
inline std::uint32_t eightDigitValue(std::uint64_t v) {
    v -= 0x3030303030303030ULL;
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    return static_cast<std::uint32_t>(v);
}

// Group 1 is 16 bytes: five digits, one more byte (the separator, or for the decimal-point
// pattern any byte), ten digits; the byte after it is the delimiter. The middle byte is replaced
// by '0' so that the sixteen bytes are checked as two words of digits.
constexpr std::uint64_t kMiddleByte = 0xFFULL << 40;
inline std::uint64_t firstWordOfTime(const char* g) { return (load8(g) & ~kMiddleByte) | (0x30ULL << 40); }

inline bool timeDigits(const char* g) { return eightDigits(firstWordOfTime(g)) && eightDigits(load8(g + 8)); }

constexpr std::size_t kGroup1Length = 16;

}  // namespace

char TextLineSeparator(std::string_view line) {
    return std::memchr(line.data(), ';', line.size()) != nullptr ? ',' : '.';
}

bool MatchTextLine(std::string_view line, char separator, TextLineMatch& match) {
    const bool comma = separator == ',';
    const char delimiter = comma ? ';' : ',';
    const char* const base = line.data();
    // Every start position has exactly one delimiter position, so trying the delimiters from
    // left to right tries the start positions from left to right.
    std::size_t from = kGroup1Length;
    while (from < line.size()) {
        const void* hit = std::memchr(base + from, delimiter, line.size() - from);
        if (hit == nullptr) return false;
        const std::size_t c = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        from = c + 1;
        const char* g1 = base + c - kGroup1Length;
        if (!timeDigits(g1)) continue;
        if (comma && g1[5] != ',') continue;

        const std::size_t q = c + 1;
        const std::size_t run = digitRun(line, q);
        if (run == 0) continue;
        std::size_t end = 0;
        if (comma) {
            // \d+,\d+ : the first run cannot give back digits to a comma.
            if (q + run < line.size() && line[q + run] == ',') {
                const std::size_t second = digitRun(line, q + run + 1);
                if (second > 0) end = q + run + 1 + second;
            }
        } else {
            // \d+.\d+ : greedy first run, the dot takes the byte after it when digits follow;
            // otherwise backtracking lets the dot take the run's second-to-last digit, which
            // needs a run of three digits at least.
            if (q + run + 1 < line.size() && isDigit(line[q + run + 1]))
                end = q + run + 1 + digitRun(line, q + run + 1);
            else if (run >= 3)
                end = q + run;
        }
        if (end == 0) continue;
        match.time = line.substr(c - kGroup1Length, kGroup1Length);
        match.energy = line.substr(q, end - q);
        return true;
    }
    return false;
}

namespace {

// "digits[sep digits]" with at most 15 digits in all: the digits form an integer below 2^53 and
// the power of ten is exact, so one division gives the correctly rounded value, the same that a
// full decimal conversion gives, at a fraction of its cost. False when the group has another form.
bool convertPlainDecimal(std::string_view group, char separator, double& value) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (group.size() > 16) return false;
    const char* p = group.data();
    const char* const end = p + group.size();
    std::uint64_t digits = 0;
    const char* q = p;
    while (q < end && isDigit(*q)) digits = digits * 10 + static_cast<unsigned>(*q++ - '0');
    if (q == p) return false;
    int fractionDigits = 0;
    if (q < end) {
        if (*q != separator) return false;
        const char* fraction = ++q;
        while (q < end && isDigit(*q)) digits = digits * 10 + static_cast<unsigned>(*q++ - '0');
        fractionDigits = static_cast<int>(q - fraction);
        if (q != end || fractionDigits == 0 || group.size() - 1 > 15) return false;
    } else if (group.size() > 15) {
        return false;
    }
    value = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
    return true;
}

}  // namespace

bool ConvertTextNumber(std::string_view group, char separator, double& value) {
    if (convertPlainDecimal(group, separator, value)) return true;
    // Any other form: a full conversion of the group with the separator as decimal point.
    char small[64];
    std::string large;
    const char* p = group.data();
    if (separator != '.') {
        char* copy = small;
        if (group.size() > sizeof small) {
            large.assign(group);
            copy = large.data();
        } else {
            std::memcpy(small, group.data(), group.size());
        }
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (copy[i] == separator)
                copy[i] = '.';
            else if (copy[i] == '.')
                return false;
        }
        p = copy;
    }
    const auto [end, ec] = std::from_chars(p, p + group.size(), value);
    return ec == std::errc{} && end == p + group.size() && std::isfinite(value);
}

bool ConvertTimeGroup(std::string_view group, char separator, double& value) {
    if (group.size() != kGroup1Length || group[5] != separator || !timeDigits(group.data())) {
        return ConvertTextNumber(group, separator, value) && value >= -657434.0 && value < 2958466.0;
    }
    // ddddd0dd (the separator read as 0) and dddddddd: fifteen digits, below 2^53; a day
    // number below 100000 is always a valid date-time.
    const std::uint32_t head = eightDigitValue(firstWordOfTime(group.data()));
    const std::uint64_t digits = (static_cast<std::uint64_t>(head / 1000) * 100 + head % 1000) * 100000000ULL +
                                 eightDigitValue(load8(group.data() + 8));
    value = static_cast<double>(digits) / 1e10;
    return true;
}

bool ConvertEnergyGroup(std::string_view group, char separator, double& value) {
    // Up to 15 digits stay far below the largest float.
    if (convertPlainDecimal(group, separator, value)) return true;
    return ConvertTextNumber(group, separator, value) && std::isfinite(static_cast<float>(value));
}

}  // namespace ergolux
