#pragma once
// What the parts of the model share: their log lines, which all name the model as the reporting
// process (its class name padded to 18 characters) and pad their step to 30 ("%-30s"), and the
// path a measurement's save really writes.

#include <cstddef>
#include <string>

namespace ergolux {

class TEnergy;

inline constexpr const char* kModelClassName = "TErgoluxModel";
// The caption of the message about a failed automatic save.
inline constexpr const char* kAutoSaveFailedCaption = "Automatic save";

// text followed by spaces up to width characters ("%-*s").
std::string PadRight(const std::string& text, std::size_t width);

// An information or error line of the model's (mode 4, log file only).
void LogModelInformation(const std::string& message);
void LogModelError(int code, const std::string& message, const std::string& detail);

// The file a save to path writes: its extension replaced by ".kiv".
std::string KivPath(const std::string& path);

// How messages name a measurement: its name, else its file, else "the measurement".
std::string MeasurementDisplayName(const TEnergy& measurement);

}  // namespace ergolux
