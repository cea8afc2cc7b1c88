/*
 * Copies, stores and reloads the descriptive record of a measurement as the ini section
 * MeasurementInfo. Saving and loading pass Remarks through EncodeRemarks and DecodeRemarks so the
 * value stays on one line. Loading falls back to fixed defaults, keeps AutoStopMode within 0..2
 * and accepts DroppedPulses only as a whole positive integer.
 */
#include "data/measurement_information.h"

#include <charconv>

#include "data/ini_document.h"

namespace ergolux {

namespace {
constexpr const char* kDroppedPulsesKey = "DroppedPulses";
}

// DroppedPulses and the run-time fields stay as they are in this record.
void TMeasurementInformation::Assign(const TMeasurementInformation& source) {
    NameOfMeasurement = source.NameOfMeasurement;
    LaserModel = source.LaserModel;
    LaserSerialNumber = source.LaserSerialNumber;
    SpecifiedEnergy = source.SpecifiedEnergy;
    SpecifiedDeviation = source.SpecifiedDeviation;
    Engineer = source.Engineer;
    Remarks = source.Remarks;
    UsedKivSerialNumber = source.UsedKivSerialNumber;
    UsedScalingFactor = source.UsedScalingFactor;
    LeftCursorPosition = source.LeftCursorPosition;
    RightCursorPosition = source.RightCursorPosition;
    AutoStopCounter = source.AutoStopCounter;
    AutoStopMode = source.AutoStopMode;
    AutoCursor = source.AutoCursor;
}

std::string TMeasurementInformation::EncodeRemarks(const std::string& remarks) {
    // CR LF is the stored line break; a lone CR or LF (text typed on Linux) is one too, and
    // must not reach the file, where it would end the value's line.
    std::string out;
    out.reserve(remarks.size());
    for (std::size_t i = 0; i < remarks.size(); ++i) {
        const char c = remarks[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break: "a\r\nb\nc" becomes "a|~b|~c".
            out += "|~";
            if (c == '\r' && i + 1 < remarks.size() && remarks[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Every "|~" becomes CR LF, so "a|~b" reads as "a\r\nb". A "|~" typed in the remarks comes back as
// a line break, and a lone "|" is kept.
std::string TMeasurementInformation::DecodeRemarks(const std::string& stored) {
    std::string out;
    out.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == '|' && i + 1 < stored.size() && stored[i + 1] == '~') {
            out += "\r\n";
            ++i;
        } else {
            out += stored[i];
        }
    }
    return out;
}

bool TMeasurementInformation::LoadFromIni(const IniDocument* ini) {
    if (ini == nullptr) return false;
    const char* s = SectionName;
    // Each key missing from the section takes the default given here.
    NameOfMeasurement = ini->ReadString(s, "NameOfMeasurement", "");
    LaserModel = ini->ReadString(s, "LaserModel", "");
    LaserSerialNumber = ini->ReadString(s, "LaserSerialNumber", "");
    SpecifiedEnergy = ini->ReadFloat(s, "SpecifiedEnergy", 0.0);
    SpecifiedDeviation = ini->ReadFloat(s, "SpecifiedDeviation", 0.0);
    Engineer = ini->ReadString(s, "Engineer", "");
    Remarks = DecodeRemarks(ini->ReadString(s, "Remarks", ""));
    UsedKivSerialNumber = ini->ReadString(s, "UsedKivSerialNumber", "");
    UsedScalingFactor = ini->ReadFloat(s, "UsedScalingFactor", 0.0);
    LeftCursorPosition = ini->ReadInteger(s, "LeftCursorPosition", 0);
    RightCursorPosition = ini->ReadInteger(s, "RightCursorPosition", 0);
    // A missing counter defaults to 1000 shots.
    AutoStopCounter = ini->ReadInteger(s, "AutoStop Counter", 1000);
    // One of the three modes, whatever the file says: 200 was shown as "Off" by the panel and
    // stopped at the counter as "Stop" does. A mode that is none of them is no automatic action.
    const std::int32_t mode = ini->ReadInteger(s, "AutoStop Mode", 0);
    // So 200 reads as 0, while 2 stays 2.
    AutoStopMode = static_cast<std::uint8_t>(mode >= 0 && mode <= 2 ? mode : 0);
    AutoCursor = ini->ReadBool(s, "AutoCursor", true);
    // The count is reset first, so a section without the key does not keep the value of an earlier
    // load.
    DroppedPulses = 0;
    if (const auto text = ini->Value(s, kDroppedPulsesKey)) {
        std::int64_t value = 0;
        const char* begin = text->data();
        const char* end = begin + text->size();
        while (begin < end && *begin == ' ') ++begin;
        while (end > begin && end[-1] == ' ') --end;
        // Spaces around the value are allowed and anything else is not: " 12 " gives 12, while
        // "12x", "-3" or an empty value leave 0.
        const auto [p, ec] = std::from_chars(begin, end, value);
        if (ec == std::errc{} && p == end && value > 0) DroppedPulses = value;
    }
    return true;
}

bool TMeasurementInformation::SaveToIni(IniDocument* ini) const {
    if (ini == nullptr) return false;
    const char* s = SectionName;
    ini->WriteString(s, "NameOfMeasurement", NameOfMeasurement);
    ini->WriteString(s, "LaserModel", LaserModel);
    ini->WriteString(s, "LaserSerialNumber", LaserSerialNumber);
    ini->WriteFloat(s, "SpecifiedEnergy", SpecifiedEnergy);
    ini->WriteFloat(s, "SpecifiedDeviation", SpecifiedDeviation);
    ini->WriteString(s, "Engineer", Engineer);
    ini->WriteString(s, "Remarks", EncodeRemarks(Remarks));
    ini->WriteString(s, "UsedKivSerialNumber", UsedKivSerialNumber);
    ini->WriteFloat(s, "UsedScalingFactor", UsedScalingFactor);
    ini->WriteInteger(s, "LeftCursorPosition", LeftCursorPosition);
    ini->WriteInteger(s, "RightCursorPosition", RightCursorPosition);
    ini->WriteInteger(s, "AutoStop Counter", AutoStopCounter);
    ini->WriteInteger(s, "AutoStop Mode", AutoStopMode);
    ini->WriteBool(s, "AutoCursor", AutoCursor);
    // Deleting the key on 0 keeps a document that was saved before from holding a stale count.
    if (DroppedPulses != 0)
        ini->WriteInteger(s, kDroppedPulsesKey, DroppedPulses);
    else
        ini->DeleteKey(s, kDroppedPulsesKey);
    // With the keys written, the result rests on the flush alone.
    return ini->UpdateFile();
}

}  // namespace ergolux
