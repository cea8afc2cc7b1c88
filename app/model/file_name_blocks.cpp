/*
 * Defines the table of file-name blocks and how one block rewrites a text. Each entry pairs a
 * token with a value function. Six entries read the expansion's tm, and four read the context's
 * information record through a member-pointer template. Apply substitutes one token, Describe
 * formats a help line, and the two accessors hand out the whole table or its date-and-time prefix.
 */
#include "model/file_name_blocks.h"

#include "data/energy.h"

namespace ergolux {

namespace {

// Keeps the last two digits, negatives included: 2024 gives "24", and -3 gives ((-3 % 100) + 100)
// % 100 = 97.
std::string TwoDigits(int value) {
    value = ((value % 100) + 100) % 100;
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// A field of the context's information record, empty without a context.
template <std::string TMeasurementInformation::*Field>
std::string InformationField(const TEnergy* context, const std::tm&) {
    return context ? context->Information().*Field : std::string();
}

// The date and time entries must stay at the front of kBlocks, because DateTimeFileNameBlocks
// takes exactly this many from the start.
constexpr std::size_t kDateTimeBlocks = 6;

constexpr TDateinamenBaustein kBlocks[] = {
    {"yy", "year", [](const TEnergy*, const std::tm& t) { return TwoDigits(t.tm_year + 1900); }},
    {"mm", "month", [](const TEnergy*, const std::tm& t) { return TwoDigits(t.tm_mon + 1); }},
    {"dd", "day", [](const TEnergy*, const std::tm& t) { return TwoDigits(t.tm_mday); }},
    {"hh", "hour", [](const TEnergy*, const std::tm& t) { return TwoDigits(t.tm_hour); }},
    {"min", "minute", [](const TEnergy*, const std::tm& t) { return TwoDigits(t.tm_min); }},
    {"ss", "second", [](const TEnergy*, const std::tm& t) { return TwoDigits(t.tm_sec); }},
    {"model", "laser model", InformationField<&TMeasurementInformation::LaserModel>},
    {"serial", "laser serial number", InformationField<&TMeasurementInformation::LaserSerialNumber>},
    {"name", "Name of measurement", InformationField<&TMeasurementInformation::NameOfMeasurement>},
    {"engineer", "engineer", InformationField<&TMeasurementInformation::Engineer>},
};

}  // namespace

void TDateinamenBaustein::Apply(std::string& text, const TEnergy* context, const std::tm& moment) const {
    const std::string placeholder = std::string("<") + Token + ">";
    std::size_t pos = text.find(placeholder);
    if (pos == std::string::npos) return;
    // Computed only when the placeholder occurs, and once for all of its occurrences.
    const std::string value = GetValue(context, moment);
    while (pos != std::string::npos) {
        text.replace(pos, placeholder.size(), value);
        // The search resumes after the inserted value, so a value containing the placeholder is
        // not expanded again and the loop always ends.
        pos = text.find(placeholder, pos + value.size());
    }
}

std::string TDateinamenBaustein::Describe() const {
    std::string line = std::string("<") + Token + ">";
    // "<yy>" has 4 characters and gets 11 spaces; a placeholder of 15 or more characters gets
    // none.
    if (line.size() < 15) line.append(15 - line.size(), ' ');
    return line + "\t:\t" + Description;
}

std::span<const TDateinamenBaustein> FileNameBlocks() { return kBlocks; }

std::span<const TDateinamenBaustein> DateTimeFileNameBlocks() { return FileNameBlocks().first(kDateTimeBlocks); }

}  // namespace ergolux
