// UTF-8 checked and turned into UTF-16: well-formed text converts exactly, every byte of a
// malformed sequence becomes one U+FFFD.

#include "data/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace ergolux {
namespace {

// One conversion case. utf16 is the expected output, with one U+FFFD for each byte of a bad
// sequence, and valid is what IsValidUtf8 must report.
struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    bool valid;
};

TEST(TextEncoding, ConvertsWellFormedAndReplacesEveryBadByte) {
    // A bad sequence is never replaced as a whole. The cut-off tail of two bytes gives two U+FFFD,
    // the overlong three-byte form three, and the sequence above U+10FFFF four. U+1F600 becomes a
    // surrogate pair in the u"" literal.
    const Case cases[] = {
        {"empty", "", u"", true},
        {"ASCII", "run1.~tmp", u"run1.~tmp", true},
        {"two, three and four bytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", u"\u00FC \u20AC \U0001F600", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"lone continuation byte", "a\x80z", u"a\uFFFDz", false},
        {"Windows-1252 byte", "M\xFCller", u"M\uFFFDller", false},
        {"cut off at the end", "a\xE2\x82", u"a\uFFFD\uFFFD", false},
        {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"no such lead byte", "\xF8\x80\x80", u"\uFFFD\uFFFD\uFFFD", false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's label to both checks below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(IsValidUtf8(c.utf8), c.valid);
    }
}

}  // namespace
}  // namespace ergolux
