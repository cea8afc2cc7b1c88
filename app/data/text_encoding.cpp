/*
 * Converts between UTF-8, UTF-16 and code points, with DecodeSequence as the single UTF-8 check.
 * IsValidUtf8 stops at its first rejection, Utf8ToUtf16 replaces each rejected byte with U+FFFD,
 * and Utf16ToUtf8 does the same for unpaired surrogates.
 */
#include "data/text_encoding.h"

namespace ergolux {
namespace {

// Length (1 to 4) of the well-formed UTF-8 sequence at s[i], with its code point; 0 when the
// bytes there are not one.
std::size_t DecodeSequence(std::string_view s, std::size_t i, char32_t& codePoint) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        codePoint = c;
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong two-byte forms, and F5 and
    // above would exceed U+10FFFF; a stray continuation byte gets 0.
    const std::size_t extra = (c >= 0xC2 && c <= 0xDF)   ? 1
                              : (c >= 0xE0 && c <= 0xEF) ? 2
                              : (c >= 0xF0 && c <= 0xF4) ? 3
                                                         : 0;
    // A sequence cut off by the end of the text is rejected.
    if (extra == 0 || s.size() - i <= extra) return 0;
    // The lead byte keeps 5, 4 or 3 payload bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    char32_t v = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        v = (v << 6) | (cc & 0x3F);
    }
    const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    // Rejects overlong forms, values past U+10FFFF and surrogates, none of which UTF-8 may encode.
    if (v < minimum || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    codePoint = v;
    return extra + 1;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = DecodeSequence(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0xFFFD;
        std::size_t len = DecodeSequence(text, i, cp);
        // Only the bad byte is skipped, so each byte that starts no valid sequence becomes one
        // U+FFFD.
        if (len == 0) {
            cp = 0xFFFD;
            len = 1;
        }
        // U+1F600 becomes 0xF600 after the subtraction, split into 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one forms one code point; any other surrogate becomes
        // U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace ergolux
