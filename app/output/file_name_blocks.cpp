/*
 * Implements the shared placeholder substitution and the two-digit date and time blocks. Apply
 * stores the context and moment before calling GetValue, so the overrides read them from these
 * members. GetValue runs at most once per Apply, and only when the placeholder occurs.
 */
#include "output/file_name_blocks.h"

namespace ergolux {

namespace {

std::string TwoDigits(int value) {
    // Keeps the last two digits and maps negatives into 0..99: 2024 gives "24", -3 gives "97".
    value = ((value % 100) + 100) % 100;
    return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

void TDateinamenBaustein::Apply(std::string& text, const TEnergy* context, const std::tm& moment) {
    Context = context;
    Moment = moment;
    const std::string placeholder = "<" + Token + ">";
    std::size_t pos = text.find(placeholder);
    if (pos == std::string::npos) return;
    const std::string value = GetValue();
    while (pos != std::string::npos) {
        text.replace(pos, placeholder.size(), value);
        // The search resumes after the inserted value, so a value that itself contains the
        // placeholder is not expanded again.
        pos = text.find(placeholder, pos + value.size());
    }
}

std::string TDateinamenBaustein::Describe() const {
    std::string line = "<" + Token + ">";
    if (line.size() < 15) line.append(15 - line.size(), ' ');
    return line + "\t:\t" + Description;
}

std::string TYearBaustein::GetValue() const { return TwoDigits(Moment.tm_year + 1900); }
std::string TMonthBaustein::GetValue() const { return TwoDigits(Moment.tm_mon + 1); }
std::string TDayBaustein::GetValue() const { return TwoDigits(Moment.tm_mday); }
std::string THourBaustein::GetValue() const { return TwoDigits(Moment.tm_hour); }
std::string TMinuteBaustein::GetValue() const { return TwoDigits(Moment.tm_min); }
std::string TSecondBaustein::GetValue() const { return TwoDigits(Moment.tm_sec); }

}  // namespace ergolux
