/*
 * Checks the protocol's pure functions against worked values: energy scaling by range, frequency
 * decoding, time-stamp validity and date-time conversion, command report layouts, the default tag
 * and UTF-8 tag encoding.
 */
#include "kiv_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace sorvik::protocol {
namespace {

struct ScaleCase {
    float raw;
    uint8_t range;
    float expected;
};

TEST(KivProtocolTest, ScalesEnergyByRangeRoundingHalfToEven) {
    // Each expected value is raw / 1000 rounded, with a half going to the even digit: at range 1,
    // 1234.5 gives 1.2345 → 1.234 and 1235.5 gives 1.2355 → 1.236.
    const ScaleCase cases[] = {
        {12.34f, 0, 0.0123f}, {0.25f, 0, 0.0002f},     {0.45f, 0, 0.0004f},    {1234.5f, 1, 1.234f},
        {1235.5f, 1, 1.236f}, {123456.0f, 3, 123.46f}, {25.0f, 2, 0.02f},      {-500.0f, 1, -0.5f},
        {0.0f, 4, 0.0f},      {499999.0f, 4, 500.0f},  {-12.34f, 0, -0.0123f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(ScaleEnergy(c.raw, c.range), c.expected) << "raw " << c.raw << " range " << int(c.range);
    }
}

TEST(KivProtocolTest, FrequencyAboveTenHzIsRoundedToWholeHz) {
    // Above 10 Hz halves go to even: 125 gives 12.5 → 12, 135 gives 13.5 → 14, 65535 gives 6553.5
    // → 6554; 95 keeps its tenths as 9.5.
    const std::pair<uint16_t, float> cases[] = {{123, 12.0f}, {95, 9.5f}, {100, 10.0f},    {125, 12.0f},
                                                {135, 14.0f}, {0, 0.0f},  {65535, 6554.0f}};
    for (const auto& [tenths, hz] : cases) EXPECT_FLOAT_EQ(DecodeFrequency(tenths), hz) << tenths;
}

TEST(KivProtocolTest, TimeStampValidityAndDateTime) {
    const uint8_t fixture[6] = {0xFA, 0x00, 0x00, 0x00, 0x03, 0x00};  // 250 ms, 196608 s
    const MeterTimeStamp stamp = ReadTimeStamp(fixture);
    EXPECT_EQ(stamp.milliseconds, 250);
    EXPECT_EQ(stamp.seconds, 196608);
    // 196608 s is 2 days and 6 h 36 min 48 s, so the date-time is day 39448 + 2 plus that fraction
    // of a day.
    EXPECT_TRUE(IsValid(stamp));
    // 3 January 2008 06:36:48.250
    EXPECT_NEAR(ToDateTime(stamp), 39450.0 + (6 * 3600 + 36 * 60 + 48.25) / 86400.0, 1e-9);

    // One second below 196608 is invalid whatever the milliseconds.
    EXPECT_FALSE(IsValid(MeterTimeStamp{999, 196607}));
    EXPECT_FALSE(IsValid(MeterTimeStamp{0, -5}));
}

TEST(KivProtocolTest, ClockCommandCarriesSecondsAndRoundedMilliseconds) {
    uint8_t report[65];
    // The 0xEE fill makes the zero check prove the builder clears everything after the fields,
    // which end at byte 3 + 6 = 9.
    std::memset(report, 0xEE, sizeof report);
    const double dateTime = kMeterEpoch + (196608.0 + 0.2505) / 86400.0;
    BuildClockCommand(report, dateTime);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[1], 'L');
    EXPECT_EQ(report[2], 'S');
    const MeterTimeStamp fields = ReadTimeStamp(report + 3);
    EXPECT_EQ(fields.seconds, 196608);
    EXPECT_NEAR(fields.milliseconds, 250, 1);  // 250.5 is not exact in binary
    for (size_t i = 9; i < 65; ++i) ASSERT_EQ(report[i], 0) << i;
}

TEST(KivProtocolTest, CommandReportsHaveTheirLettersAndFields) {
    uint8_t report[65];
    BuildRangeCommand(report, 8);
    EXPECT_EQ(report[1], 'L');
    EXPECT_EQ(report[2], 'Q');
    EXPECT_EQ(report[3], 8);

    BuildScaleFactorCommand(report, 1.25f);
    EXPECT_EQ(report[2], 'T');
    EXPECT_FLOAT_EQ(ReadF32(report + 3), 1.25f);

    // At most 19 units, so the 20th unit stays a terminator.
    uint16_t tag[32];
    for (int i = 0; i < 31; ++i) tag[i] = static_cast<uint16_t>('a' + i % 26);
    tag[31] = 0;
    BuildTagCommand(report, tag);
    EXPECT_EQ(report[2], 'R');
    EXPECT_EQ(ReadU16(report + 3), 'a');
    EXPECT_EQ(ReadU16(report + 3 + 2 * 18), 's');
    EXPECT_EQ(ReadU16(report + 3 + 2 * 19), 0);
    // Twenty two-byte units fill bytes 3 to 42, so byte 43 on stays zero.
    for (size_t i = 43; i < 65; ++i) ASSERT_EQ(report[i], 0) << i;
}

TEST(KivProtocolTest, DefaultTagRemovesTrailingSpacesAndFallsBackToSerial) {
    const char serial[16] = "SN-42";
    uint16_t spaces[32] = {' ', ' ', ' '};
    // Only spaces trim to an empty tag, so the serial replaces it, ending at unit 5.
    ApplyDefaultTag(spaces, serial);
    EXPECT_EQ(spaces[0], 'S');
    EXPECT_EQ(spaces[4], '2');
    EXPECT_EQ(spaces[5], 0);

    uint16_t named[32] = {'L', 'a', 's', ' ', 'B', ' ', ' '};
    ApplyDefaultTag(named, serial);
    EXPECT_EQ(named[4], 'B');
    EXPECT_EQ(named[5], 0);
}

TEST(KivProtocolTest, Utf8TagStopsAtTheLastWholeCharacter) {
    // 'a' then fifteen 2-byte characters: 31 bytes do not fit in 30, so the last one is left out.
    uint16_t tag[32] = {'a'};
    for (int i = 1; i <= 15; ++i) tag[i] = 0x00E9;  // é
    char out[32];
    std::memset(out, 'x', sizeof out);
    // 'a' and fourteen é make 29 bytes, which with the terminator fill the limit of 30; the
    // fifteenth é is left out whole, not split.
    EncodeTagUtf8(tag, 32, out, 30);
    EXPECT_EQ(std::strlen(out), 29u);
    EXPECT_EQ(out[30], 'x');  // bytes after the terminator are left as they were

    const uint16_t emoji[32] = {0xD83D, 0xDE00, 0xD800, 'z'};  // pair, lone surrogate, 'z'
    // The pair gives one four-byte character, the lone surrogate three bytes and 'z' one.
    EncodeTagUtf8(emoji, 32, out, 30);
    EXPECT_STREQ(out, "\xF0\x9F\x98\x80\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace sorvik::protocol
