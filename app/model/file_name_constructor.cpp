/*
 * Expands a template into a file name. BuildFileName reads the clock once, converts the reading to
 * local time, passes that one tm to every held block in order, then replaces path characters.
 * VariablesHelpText lists the same blocks.
 */
#include "model/file_name_constructor.h"

#include <algorithm>
#include <ctime>

namespace ergolux {

TFilenameConstructor::TFilenameConstructor(Clock clock)
    : TFilenameConstructor(DateTimeFileNameBlocks(), std::move(clock)) {}

TFilenameConstructor::TFilenameConstructor(std::span<const TDateinamenBaustein> blocks, Clock clock)
    : blocks_(blocks), clock_(std::move(clock)) {
    // An empty clock falls back to the system clock, so a caller can pass a fixed one.
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

TFilenameConstructor::~TFilenameConstructor() = default;

std::string TFilenameConstructor::BuildFileName(const TEnergy* context) {
    const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
    std::tm moment{};
    localtime_r(&now, &moment);

    std::string name = Template;
    for (const TDateinamenBaustein& block : blocks_) block.Apply(name, context, moment);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return name;
}

std::string TFilenameConstructor::VariablesHelpText() const {
    std::string text;
    for (const TDateinamenBaustein& block : blocks_) text += block.Describe() + '\r';
    return text;
}

}  // namespace ergolux
