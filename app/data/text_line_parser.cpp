#include "data/text_line_parser.h"

#include <cstring>

namespace ergolux {

namespace {

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline bool allDigits(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!isDigit(p[i])) return false;
    return true;
}

inline std::size_t digitRun(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i - from;
}

// Group 1 is 16 bytes: five digits, the separator (or, for '.', any byte), ten digits; the
// delimiter after it ends it. Every start position has exactly one delimiter position, so trying
// the delimiters from left to right tries the start positions from left to right.
constexpr std::size_t kGroup1Length = 16;

}  // namespace

char TextLineSeparator(std::string_view line) {
    return std::memchr(line.data(), ';', line.size()) != nullptr ? ',' : '.';
}

bool MatchTextLine(std::string_view line, char separator, TextLineMatch& match) {
    const bool comma = separator == ',';
    const char delimiter = comma ? ';' : ',';
    const char* const base = line.data();
    std::size_t from = kGroup1Length;
    while (from < line.size()) {
        const void* hit = std::memchr(base + from, delimiter, line.size() - from);
        if (hit == nullptr) return false;
        const std::size_t c = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        from = c + 1;
        const char* g1 = base + c - kGroup1Length;
        if (!allDigits(g1, 5) || !allDigits(g1 + 6, 10)) continue;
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

}  // namespace ergolux
