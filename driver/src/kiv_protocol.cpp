/*
 * Converts between the meter's wire formats and host values: 6-byte clock stamps (2-byte
 * milliseconds, then 4-byte seconds since the meter epoch), fractional-day date-times, scaled
 * energies, frequency words and UTF-16 tags. Every command builder first zeroes the whole 65-byte
 * report and writes 'L' plus its letter in bytes 1..2, then puts its little-endian payload from
 * byte 3 on. ClockFields and LocalNowDateTime feed BuildClockCommand, and ToDateTime turns a stamp
 * read back into a date-time.
 */
#include "kiv_protocol.h"

#include <cmath>
#include <ctime>

namespace sorvik::protocol {

MeterTimeStamp ReadTimeStamp(const uint8_t* p) {
    MeterTimeStamp stamp;
    stamp.milliseconds = ReadU16(p);
    stamp.seconds = ReadI32(p + 2);
    return stamp;
}

void WriteTimeStamp(uint8_t* p, const MeterTimeStamp& stamp) {
    WriteU16(p, stamp.milliseconds);
    // The signed seconds go out as their two's-complement bits, so ReadI32 gives back a negative
    // value unchanged.
    WriteU32(p + 2, static_cast<uint32_t>(stamp.seconds));
}

bool IsValid(const MeterTimeStamp& stamp) { return stamp.seconds >= kMinValidSeconds; }

double ToDateTime(const MeterTimeStamp& stamp) {
    // Date-times count days, so seconds 86400 with 500 ms give 39448 + 86400.5 / 86400, just after
    // 39449.0.
    return kMeterEpoch + (stamp.seconds + stamp.milliseconds / 1000.0) / 86400.0;
}

MeterTimeStamp ClockFields(double dateTime) {
    // x is seconds since the meter epoch; for example, a date-time of 39449.5 gives 129600.
    const double x = (dateTime - kMeterEpoch) * 86400.0;
    MeterTimeStamp fields;
    const double seconds = std::trunc(x);
    // Dates far outside the meter's 32-bit range are clamped rather than overflowing.
    fields.seconds = static_cast<int32_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, seconds)));
    // For x = 12.3456 this gives seconds 12 and a fraction of 0.3456, which rounds to 346 ms.
    const double ms = std::nearbyint((x - seconds) * 1000.0);
    // Clamping to ±1000 keeps the double within the int32 range before the narrowing casts.
    fields.milliseconds = static_cast<uint16_t>(static_cast<int32_t>(std::fmax(-1000.0, std::fmin(1000.0, ms))));
    return fields;
}

float ScaleEnergy(float raw, uint8_t range) {
    // The magnitude is rounded and the sign put back afterwards, so +x and -x always scale to
    // opposite values.
    const bool negative = raw < 0.0f;
    const double m = std::fabs(static_cast<double>(raw));
    double scaled;
    switch (range) {
        case 0:
            // Raw 1234.56 nJ: range 0 gives 12346 / 10000 = 1.2346, range 1 gives 1235 / 1000 =
            // 1.235, and any range of 2 or more gives 123 / 100 = 1.23.
            scaled = std::nearbyint(m * 10.0) / 10000.0;
            break;
        case 1:
            scaled = std::nearbyint(m) / 1000.0;
            break;
        default:
            scaled = std::nearbyint(m / 10.0) / 100.0;
            break;
    }
    const float result = static_cast<float>(scaled);
    return negative ? -result : result;
}

float DecodeFrequency(uint16_t tenths) {
    float f = static_cast<float>(tenths) / 10.0f;
    // 95 tenths stay 9.5 Hz; 125 gives 12.5, which rounds to 12, and 105 gives 10.5, which rounds
    // to 10.
    if (f > 10.0f) f = std::nearbyint(f);
    return f;
}

void ApplyDefaultTag(uint16_t tag[32], const char serial[16]) {
    size_t length = 0;
    while (length < 32 && tag[length] != 0) ++length;
    // Anything after the first zero unit is cleared, so the tag is always zero-padded from length
    // on.
    for (size_t i = length; i < 32; ++i) tag[i] = 0;
    while (length > 0 && tag[length - 1] == 32) tag[--length] = 0;
    if (length == 0) {
        // At most 16 serial characters are copied, stopping at the serial's first zero; the rest
        // of the tag is already zero.
        for (size_t i = 0; i < 16 && serial[i] != 0; ++i) tag[i] = static_cast<uint8_t>(serial[i]);
    }
}

void EncodeTagUtf8(const uint16_t* tagWide, size_t maxUnits, char* out, size_t maxBytes) {
    size_t written = 0;
    for (size_t i = 0; i < maxUnits && tagWide[i] != 0; ++i) {
        uint32_t cp = tagWide[i];
        // A high surrogate directly followed by a low one combines into one code point, for
        // example D83D DE00 into 0x1F600, and consumes both units.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits && tagWide[i + 1] >= 0xDC00 && tagWide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (tagWide[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        uint8_t bytes[4];
        size_t n;
        // U+00E9 becomes the two bytes C3 A9; the branches follow the 1-, 2-, 3- and 4-byte UTF-8
        // forms.
        if (cp < 0x80) {
            bytes[0] = static_cast<uint8_t>(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
            n = 4;
        }
        // A character that does not fit ends the loop, so no partial sequence is written; `out`
        // needs room for maxBytes + 1 bytes because of the terminator.
        if (written + n > maxBytes) break;
        std::memcpy(out + written, bytes, n);
        written += n;
    }
    out[written] = 0;
}

namespace {
void StartCommand(uint8_t report[65], char letter) {
    // This also clears byte 0, the report id.
    std::memset(report, 0, kOutputReportSize);
    report[1] = 'L';
    report[2] = static_cast<uint8_t>(letter);
}
}  // namespace

void BuildClockCommand(uint8_t report[65], double dateTime) {
    StartCommand(report, 'S');
    // The stamp fills bytes 3..8.
    WriteTimeStamp(report + 3, ClockFields(dateTime));
}

void BuildTagCommand(uint8_t report[65], const uint16_t* tagUnits) {
    StartCommand(report, 'R');
    // At most 19 units are written (bytes 3..40), and a zero unit stops early; the bytes after
    // that stay zero.
    for (size_t i = 0; i < 19 && tagUnits[i] != 0; ++i) WriteU16(report + 3 + 2 * i, tagUnits[i]);
}

void BuildRangeCommand(uint8_t report[65], uint8_t range) {
    StartCommand(report, 'Q');
    report[3] = range;
}

void BuildScaleFactorCommand(uint8_t report[65], float factor) {
    StartCommand(report, 'T');
    // The float's bit pattern fills bytes 3..6.
    WriteF32(report + 3, factor);
}

double LocalNowDateTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // tm_gmtoff moves UTC seconds to local ones, for example adding 7200 at UTC+2; the result is
    // then days after 1970 added to its date-time.
    const double localSeconds = static_cast<double>(seconds + local.tm_gmtoff) + static_cast<double>(now.tv_nsec) / 1e9;
    return kUnixEpochDateTime + localSeconds / 86400.0;
}

}  // namespace sorvik::protocol
