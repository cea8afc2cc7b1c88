/*
 * Shared helpers for the model: padding for log lines, log writes through the error handler naming
 * the model as process, the ".kiv" save path and a display name.
 */
#include "model/model_support.h"

#include <filesystem>

#include "data/energy.h"
#include "diagnostics/error_handler.h"

namespace ergolux {

namespace {

const std::string& ModelProcess() {
    // Built once, on the first log call, then reused.
    static const std::string process = PadRight(kModelClassName, 18);
    return process;
}

}  // namespace

std::string PadRight(const std::string& text, std::size_t width) {
    std::string padded = text;
    // Text already at least width long comes back whole, never cut; for example, PadRight("ab", 4)
    // gives "ab  ".
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded;
}

void LogModelInformation(const std::string& message) {
    ErrorHandler().LogInformation(rmLogOnly, ModelProcess(), message);
}

void LogModelError(int code, const std::string& message, const std::string& detail) {
    ErrorHandler().LogError(rmLogOnly, ModelProcess(), code, message, detail);
}

std::string KivPath(const std::string& path) {
    std::filesystem::path p(path);
    // replace_extension also adds the extension when none exists: "run" and "run.txt" both become
    // "run.kiv".
    p.replace_extension(".kiv");
    return p.string();
}

std::string MeasurementDisplayName(const TEnergy& measurement) {
    const TMeasurementInformation& info = measurement.Information();
    return !info.NameOfMeasurement.empty() ? info.NameOfMeasurement
           : !info.FileName.empty()        ? info.FileName
                                           : "the measurement";
}

}  // namespace ergolux
