/*
 * Turns a field's text into a checked number or into one refusal sentence built from the same
 * rule's type and bounds, and counts a tag's bytes and UTF-16 units against a meter's limits.
 */
#include "gui/dialogs/input_rule.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ergolux {

namespace {

// Up to ten significant digits, so 0.001 prints as 0.001 and 1000000 as 1000000.
std::string Bound(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

// AverageRange, for one, has a maximum beyond 1e9, so only its low bound is named: "a whole number
// of at least 1".
std::string TInputRule::Refusal() const {
    std::string s = std::string(what) + " must be " + (whole ? "a whole number" : "a number");
    // Bounds far beyond any sensible entry only guard the arithmetic: not worth a mention.
    const bool low = minimum > -1e9;
    const bool high = maximum < 1e9;
    if (low && aboveMinimum) {
        s += " above " + Bound(minimum);
        if (high) s += " and at most " + Bound(maximum);
    } else if (low && high) {
        s += " from " + Bound(minimum) + " to " + Bound(maximum);
    } else if (low) {
        s += minimum == 0 ? " that is not negative" : " of at least " + Bound(minimum);
    } else if (high) {
        s += " of at most " + Bound(maximum);
    }
    return s + ".";
}

TInputRule::Reading TInputRule::Read(std::string_view text) const {
    Reading r;
    std::string s(text);
    const auto notBlank = s.find_first_not_of(" \t");
    s = notBlank == std::string::npos ? std::string() : s.substr(notBlank, s.find_last_not_of(" \t") - notBlank + 1);
    for (char& c : s)
        if (c == ',') c = '.';
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes a minus sign but no plus sign; a lone "+" leaves nothing and is refused.
    if (first != last && *first == '+') ++first;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    const bool number = first != last && ec == std::errc() && end == last && std::isfinite(v);
    // A whole rule still takes "2.0" or "2e1", since only the value must have no fraction.
    const bool inRange = number && (aboveMinimum ? v > minimum : v >= minimum) && v <= maximum &&
                         (!whole || v == std::floor(v));
    if (!inRange) {
        r.refusal = Refusal();
        return r;
    }
    r.value = v;
    return r;
}

namespace InputRules {

std::string TagRefusal(std::string_view utf8) {
    std::size_t units = 0;
    for (const unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences need two UTF-16 units
    }
    // Both limits must hold: 19 two-byte characters are 19 units but 38 bytes.
    if (utf8.size() <= 30 && units <= 19) return {};
    return "The tag does not fit into the meter: it takes at most 19 characters (30 bytes).";
}

}  // namespace InputRules

}  // namespace ergolux
