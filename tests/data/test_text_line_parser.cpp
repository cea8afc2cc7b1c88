#include "data/text_line_parser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <regex>
#include <string>

namespace ergolux {
namespace {

// The matcher must accept exactly the language of the two regular expressions, with the same
// groups: checked against std::regex on hand-picked and on generated lines.
const std::regex kCommaPattern(R"((\d{5},\d{10});(\d+,\d+))");
const std::regex kPointPattern(R"((\d{5}.\d{10}),(\d+.\d+))");

void expectSameAsRegex(const std::string& line) {
    const char sep = TextLineSeparator(line);
    EXPECT_EQ(sep, line.find(';') != std::string::npos ? ',' : '.');
    std::smatch m;
    const bool want = std::regex_search(line, m, sep == ',' ? kCommaPattern : kPointPattern);
    TextLineMatch got;
    ASSERT_EQ(MatchTextLine(line, sep, got), want) << '"' << line << '"';
    if (want) {
        EXPECT_EQ(got.time, m.str(1)) << '"' << line << '"';
        EXPECT_EQ(got.energy, m.str(2)) << '"' << line << '"';
    }
}

TEST(TextLineParser, HandPickedLinesMatchLikeTheRegularExpressions) {
    const char* lines[] = {
        "45123,1234567890;12,5",
        "45123.1234567890,12.5",
        "45123.1234567890,12345",  // the dot backtracks into the digits
        "45123.1234567890,12",     // too short for \d+.\d+
        "45123.1234567890,1.5e3",
        "45123x1234567890,7y8",
        "x45123.1234567890,12.5 trailing",
        "145123.1234567890,12.5",  // the leftmost start is one digit in
        "12345.12345678901,1.1",   // no comma after ten digits: no match
        "14:03:27.123;12,345",     // the export layout
        "45123,1234567890;12.5",   // a point where the comma pattern needs a comma
        "45123,1234567890;12,",
        "00000.0000000000,0.0;",
        "99999,9999999999;1,1;",
        "11111,1111111111;2222222222,3;33333,3333333333;4,4",
        "1111111111111111,1111111111111111,2.2",
        "45123.1234567890,,45123.1234567890,3.3",
        "",
        ";",
    };
    for (const char* l : lines) expectSameAsRegex(l);
    expectSameAsRegex(
        std::string("45123.1234567890,1\0"
                    "5",
                    20));
}

TEST(TextLineParser, GeneratedLinesMatchLikeTheRegularExpressions) {
    std::mt19937 gen(20240611);
    const std::string alphabet = "0123456789012345678901234567890123456789.,;x";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 45);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const int n = length(gen);
        // Seed most lines with a plausible prefix so that matches are common.
        if (i % 2 == 0) line = i % 4 == 0 ? "45123.1234567890," : "45123,1234567890;";
        for (int k = 0; k < n; ++k) line += alphabet[pick(gen)];
        if (i % 3 == 0) std::rotate(line.begin(), line.begin() + line.size() / 3, line.end());
        expectSameAsRegex(line);
        if (HasFailure()) break;
    }
}

TEST(TextLineParser, LongLinesAreScannedOnceAndStillMatch) {
    std::string line(2'000'000, '7');
    line += "45123.1234567890,12.5";
    TextLineMatch m;
    ASSERT_TRUE(MatchTextLine(line, '.', m));
    // Only the 16 bytes before the comma can form the time group.
    EXPECT_EQ(m.time, "45123.1234567890");
    EXPECT_EQ(m.energy, "12.5");
}

// The short cuts of the conversions must give exactly what a full conversion gives.
double fullConversion(std::string text, char separator) {
    std::replace(text.begin(), text.end(), separator, '.');
    double v = -1;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

TEST(TextLineParser, ConversionsAreExactlyTheFullConversion) {
    std::mt19937_64 gen(5);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 9);
    for (int i = 0; i < 20000; ++i) {
        const char sep = i % 2 ? ',' : '.';
        std::string time, energy;
        for (int k = 0; k < 16; ++k) time += k == 5 ? sep : static_cast<char>('0' + digit(gen));
        for (int k = length(gen); k > 0; --k) energy += static_cast<char>('0' + digit(gen));
        energy += sep;
        for (int k = length(gen); k > 0; --k) energy += static_cast<char>('0' + digit(gen));
        double t = -2, e = -2;
        ASSERT_TRUE(ConvertTimeGroup(time, sep, t)) << time;
        ASSERT_EQ(t, fullConversion(time, sep)) << time;
        ASSERT_TRUE(ConvertEnergyGroup(energy, sep, e)) << energy;
        ASSERT_EQ(e, fullConversion(energy, sep)) << energy;
    }
}

TEST(TextLineParser, ConversionOfUnusualGroups) {
    struct Case {
        const char* group;
        char separator;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"12345", '.', true, 12345.0},
        {"1e5", '.', true, 1e5},  // the dot pattern's any byte may be an e
        {"1234567890123456789012", '.', true, 1234567890123456789012.0},
        {"1,5", '.', false, 0},  // only the chosen separator counts
        {"1.5", ',', false, 0},
        {"1-5", '.', false, 0},
        {"1e999", '.', false, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(ConvertTextNumber(c.group, c.separator, v), c.ok) << c.group;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.group;
        }
    }
    double v = 0;
    EXPECT_FALSE(ConvertEnergyGroup("1e39", '.', v));            // beyond a 32-bit float
    EXPECT_FALSE(ConvertTimeGroup("4512301234567890", '.', v));  // beyond 31 December 9999
    EXPECT_TRUE(ConvertTimeGroup("00000.0000000000", '.', v));
    EXPECT_EQ(v, 0.0);
}

}  // namespace
}  // namespace ergolux
