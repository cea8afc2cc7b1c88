#pragma once
// The building blocks of file-name templates: each replaces its placeholder "<token>" in a
// template by a value, the current date and time here, fields of the measurement's information
// record in ergolux_file_name_blocks.h.

#include <ctime>
#include <string>

namespace ergolux {

class TEnergy;

class TDateinamenBaustein {
public:
    TDateinamenBaustein(std::string token, std::string description)
        : Token(std::move(token)), Description(std::move(description)) {}
    virtual ~TDateinamenBaustein() = default;

    const std::string Token;        // placeholder name without brackets
    const std::string Description;  // text for the list of available variables

    // Stores context and moment, asks GetValue and replaces every "<Token>" in text by the value
    // (exact, case-sensitive; the inserted values are not searched again by this block).
    void Apply(std::string& text, const TEnergy* context, const std::tm& moment);

    // "<Token>" padded with spaces to 15 characters, a tab, ":", a tab, Description.
    std::string Describe() const;

    // The text that replaces the placeholder.
    virtual std::string GetValue() const = 0;

protected:
    const TEnergy* Context = nullptr;  // the measurement being named; may be null
    std::tm Moment{};                  // the one clock reading (local time) of the expansion
};

// Two digits of the expansion's moment.
class TYearBaustein : public TDateinamenBaustein {
public:
    TYearBaustein() : TDateinamenBaustein("yy", "year") {}
    std::string GetValue() const override;
};

class TMonthBaustein : public TDateinamenBaustein {
public:
    TMonthBaustein() : TDateinamenBaustein("mm", "month") {}
    std::string GetValue() const override;
};

class TDayBaustein : public TDateinamenBaustein {
public:
    TDayBaustein() : TDateinamenBaustein("dd", "day") {}
    std::string GetValue() const override;
};

// 24-hour clock.
class THourBaustein : public TDateinamenBaustein {
public:
    THourBaustein() : TDateinamenBaustein("hh", "hour") {}
    std::string GetValue() const override;
};

class TMinuteBaustein : public TDateinamenBaustein {
public:
    TMinuteBaustein() : TDateinamenBaustein("min", "minute") {}
    std::string GetValue() const override;
};

class TSecondBaustein : public TDateinamenBaustein {
public:
    TSecondBaustein() : TDateinamenBaustein("ss", "second") {}
    std::string GetValue() const override;
};

}  // namespace ergolux
