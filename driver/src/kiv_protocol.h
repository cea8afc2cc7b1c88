// Pure functions of the Kiv meter's wire protocol: time stamps, energy scaling, frequency,
// tag texts and the command reports. No state, no I/O: tests call them with byte fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sorvik.h"

namespace sorvik::protocol {

// Report types (byte 0 of the data after the report id).
constexpr uint8_t kStatusReport = 0x80;
constexpr uint8_t kPulseDataReport = 0x81;
constexpr uint8_t kServiceReportA0 = 0xA0;
constexpr uint8_t kServiceReportA1 = 0xA1;
constexpr uint8_t kServiceReportA2 = 0xA2;
constexpr uint8_t kServiceReportA3 = 0xA3;
constexpr uint8_t kPulseCounterReport = 0xB0;
constexpr uint8_t kServiceItemReportB8 = 0xB8;
constexpr uint8_t kServiceItemReportBA = 0xBA;

constexpr size_t kReportDataSize = 64;    // bytes after the report id
constexpr size_t kOutputReportSize = 65;  // report id + data
constexpr size_t kPulseEntryOffset = 15;
constexpr size_t kPulseEntrySize = 6;
constexpr size_t kTagUnitsInReport = 20;

// Date-time of the meter's clock zero: 1 January 2008 00:00 local time.
constexpr double kMeterEpoch = 39448.0;
// Clock readings below this many seconds after the epoch (3 January 2008 06:36:48) are not set.
constexpr int32_t kMinValidSeconds = 0x30000;
// Date-time of 1 January 1970 00:00.
constexpr double kUnixEpochDateTime = 25569.0;

// Little-endian readers and writers; the caller guarantees the bytes lie inside its buffer.
inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }
inline float ReadF32(const uint8_t* p) {
    uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteF32(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteU32(p, bits);
}

// A 6-byte time stamp of the meter's clock: milliseconds, then seconds since the meter epoch.
struct MeterTimeStamp {
    uint16_t milliseconds = 0;
    int32_t seconds = 0;
};

MeterTimeStamp ReadTimeStamp(const uint8_t* p);
void WriteTimeStamp(uint8_t* p, const MeterTimeStamp& stamp);
bool IsValid(const MeterTimeStamp& stamp);
double ToDateTime(const MeterTimeStamp& stamp);

// Clock command fields for a date-time (seconds truncated toward zero, milliseconds rounded
// half to even; a fraction that rounds to 1000 stays 1000).
MeterTimeStamp ClockFields(double dateTime);

// Scales a raw energy (nanojoules as the meter sends them) by range: signed microjoules.
float ScaleEnergy(float raw, uint8_t range);

// Frequency word in tenths of Hz -> Hz; above 10 Hz rounded to whole Hz (half to even).
float DecodeFrequency(uint16_t tenths);

// Default-tag rule: counts the non-zero units (at most 32), zeroes the rest, removes trailing
// spaces; an empty tag becomes the serial number widened unit by unit.
void ApplyDefaultTag(uint16_t tag[32], const char serial[16]);

// UTF-8 of a zero-terminated UTF-16 tag into `out`: characters are encoded while they fit in
// `maxBytes`, then one zero byte; bytes after that zero are left as they were. Unpaired
// surrogates become U+FFFD.
void EncodeTagUtf8(const uint16_t* tagWide, size_t maxUnits, char* out, size_t maxBytes);

// The command reports: 65 bytes, byte 0 the report id 0, bytes 1..2 the command letters.
void BuildClockCommand(uint8_t report[65], double dateTime);
void BuildTagCommand(uint8_t report[65], const uint16_t* tagUnits);  // zero-terminated
void BuildRangeCommand(uint8_t report[65], uint8_t range);
void BuildScaleFactorCommand(uint8_t report[65], float factor);

// The computer's current local time as a date-time.
double LocalNowDateTime();

}  // namespace sorvik::protocol
