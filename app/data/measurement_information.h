#pragma once
// The descriptive record of one measurement: what was measured, with which meter, where the
// statistic cursors stood and the auto-stop settings. It is kept as the ini section
// "MeasurementInfo", inside every measurement file and, for the default record, in the settings
// file.

#include <cstdint>
#include <string>

namespace ergolux {

class IniDocument;

class TMeasurementInformation {
public:
    static constexpr const char* SectionName = "MeasurementInfo";

    // Persisted fields (the ini keys carry the same names, "AutoStop Counter" and
    // "AutoStop Mode" with a space).
    std::string NameOfMeasurement;
    std::string LaserModel;
    std::string LaserSerialNumber;
    double SpecifiedEnergy = 0.0;     // µJ; 0 = none given
    double SpecifiedDeviation = 0.0;  // per cent; 0 = none given
    std::string Engineer;
    std::string Remarks;  // may hold several lines (CR LF inside)
    std::string UsedKivSerialNumber;
    double UsedScalingFactor = 0.0;        // 0 = unknown
    std::int32_t LeftCursorPosition = 0;   // 1-based pulse number
    std::int32_t RightCursorPosition = 0;  // 1-based pulse number
    std::int32_t AutoStopCounter = 0;      // shot limit
    std::uint8_t AutoStopMode = 0;         // 0 off, 1 pause, 2 stop
    bool AutoCursor = false;
    // Pulses the meter sent that were lost while the measurement was recorded (the library's
    // queue overflowed, damaged reports). Key "DroppedPulses", written only when not 0, so that a
    // record without losses is stored exactly as before and older readers, which ignore the key,
    // read every file. Not copied by Assign: a copy holds none of the pulses.
    std::int64_t DroppedPulses = 0;

    // Run-time fields: never stored, never copied by Assign.
    std::string FileName;           // file the series was last loaded from or saved to
    std::int32_t ShotCounter = 0;   // pulses counted towards the auto-stop limit
    std::uint32_t SeriesColor = 0;  // colour of the series and its tree entry

    // Copies the fourteen persisted fields.
    void Assign(const TMeasurementInformation& source);

    // Reads the fourteen keys of section "MeasurementInfo" and DroppedPulses; missing or
    // unreadable values take their defaults (0 for DroppedPulses). False (nothing changed) when
    // ini is null.
    bool LoadFromIni(const IniDocument* ini);
    // Writes the fourteen keys in their fixed order and DroppedPulses after them when it is not 0
    // (removes it otherwise), then flushes the document to its file when it is bound to one.
    // False when ini is null or the flush fails.
    bool SaveToIni(IniDocument* ini) const;

    void SetAutoStopCounter(std::int32_t value) { AutoStopCounter = value; }

    // Remarks are stored on one line: every line break becomes "|~", and "|~" reads back as CR LF.
    static std::string EncodeRemarks(const std::string& remarks);
    static std::string DecodeRemarks(const std::string& stored);
};

}  // namespace ergolux
