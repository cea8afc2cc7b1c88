#pragma once
// Small helpers for what ergolux-cli prints: numbers that read back to the same double, and
// JSON objects built by hand (a handful of flat keys does not need a JSON library).

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ergolux::cli {

// Shortest text that reads back as the same double; "null" for NaN and infinities in JSON.
inline std::string NumberText(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, p);
}

// For people: seven significant digits, the precision of the energies a measurement file holds
// (they are stored as 32-bit floats, so more digits would only show conversion noise).
inline std::string ReadableNumber(double v) {
    if (!std::isfinite(v)) return NumberText(v);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.7g", v);
    return buf;
}

inline std::string JsonNumber(double v) { return std::isfinite(v) ? NumberText(v) : "null"; }

inline std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// One JSON object, keys in insertion order.
class JsonObject {
public:
    JsonObject& Raw(std::string_view key, std::string value) {
        members_.push_back(JsonString(key) + ": " + std::move(value));
        return *this;
    }
    JsonObject& Number(std::string_view key, double v) { return Raw(key, JsonNumber(v)); }
    JsonObject& Integer(std::string_view key, long long v) { return Raw(key, std::to_string(v)); }
    JsonObject& String(std::string_view key, std::string_view v) { return Raw(key, JsonString(v)); }
    JsonObject& Bool(std::string_view key, bool v) { return Raw(key, v ? "true" : "false"); }
    JsonObject& Array(std::string_view key, const std::vector<double>& values) {
        std::string a = "[";
        for (std::size_t i = 0; i < values.size(); ++i) a += (i ? ", " : "") + JsonNumber(values[i]);
        return Raw(key, a + "]");
    }
    std::string Text() const {
        std::string s = "{";
        for (std::size_t i = 0; i < members_.size(); ++i) s += (i ? ", " : "") + members_[i];
        return s + "}";
    }

private:
    std::vector<std::string> members_;
};

}  // namespace ergolux::cli
