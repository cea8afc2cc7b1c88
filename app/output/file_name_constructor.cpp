/*
 * Builds a file name from Template by letting each registered block rewrite it in registration
 * order, all from one local-time snapshot of an injectable clock. Path and drive separators are
 * then replaced with underscores.
 */
#include "output/file_name_constructor.h"

#include <algorithm>
#include <ctime>

namespace ergolux {

TFilenameConstructor::TFilenameConstructor(Clock clock) : clock_(std::move(clock)) {
    // An empty clock falls back to the system clock, so BuildFileName can always call clock_().
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
    AddBlock(std::make_unique<TYearBaustein>());
    AddBlock(std::make_unique<TMonthBaustein>());
    AddBlock(std::make_unique<TDayBaustein>());
    AddBlock(std::make_unique<THourBaustein>());
    AddBlock(std::make_unique<TMinuteBaustein>());
    AddBlock(std::make_unique<TSecondBaustein>());
}

TFilenameConstructor::~TFilenameConstructor() = default;

void TFilenameConstructor::AddBlock(std::unique_ptr<TDateinamenBaustein> block) { blocks_.push_back(std::move(block)); }

std::string TFilenameConstructor::BuildFileName(const TEnergy* context) {
    const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
    std::tm moment{};
    // One snapshot for every block, so all of them see the same second; localtime_r fills this
    // local struct rather than a shared one.
    localtime_r(&now, &moment);

    std::string name = Template;
    for (const auto& block : blocks_) block->Apply(name, context, moment);
    // Runs after all blocks, so text a block inserts cannot create a folder or colon: "a/b:c"
    // becomes "a_b_c".
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
    return name;
}

std::string TFilenameConstructor::VariablesHelpText() const {
    std::string text;
    for (const auto& block : blocks_) text += block->Describe() + '\r';
    return text;
}

}  // namespace ergolux
