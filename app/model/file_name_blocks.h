#pragma once
// The placeholders of file-name templates, in one table: each block replaces "<Token>" in a
// template by its value, a part of the expansion's one clock reading or a field of the
// measurement's information record.

#include <ctime>
#include <span>
#include <string>

namespace ergolux {

class TEnergy;

struct TDateinamenBaustein {
    const char* Token;        // placeholder name without brackets
    const char* Description;  // text for the list of available variables
    // The text that replaces the placeholder. context may be null: the information blocks then
    // give an empty text. moment is the expansion's clock reading, in local time.
    std::string (*GetValue)(const TEnergy* context, const std::tm& moment);

    // Replaces every "<Token>" in text by the value (exact, case-sensitive; the inserted values
    // are not searched again by this block).
    void Apply(std::string& text, const TEnergy* context, const std::tm& moment) const;

    // "<Token>" padded with spaces to 15 characters, a tab, ":", a tab, Description.
    std::string Describe() const;
};

// Every block, in the order a constructor applies them: year, month, day, hour, minute and
// second (two digits each, 24-hour clock), then the laser model, laser serial number, name of
// the measurement and engineer of the information record.
std::span<const TDateinamenBaustein> FileNameBlocks();
// The date and time blocks alone: the first six.
std::span<const TDateinamenBaustein> DateTimeFileNameBlocks();

}  // namespace ergolux
