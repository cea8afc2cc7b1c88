#pragma once
// One rule for every number a dialog takes: a decimal comma or point, a range, and when the text
// breaks the rule one sentence that says what the field takes. Every number field of the dialogs
// reads its text through the rule declared for it in the table below, so that one field cannot
// accept what another refuses.
//
//   const TInputRule::Reading r = InputRules::SpecifiedEnergy.Read(" 12,5 ");
//   if (!r.value) ui.ShowMessage(caption, r.refusal, DialogIcon::Warning);   // nothing applied
//
// No widgets here: the rules are plain data and functions of a text.

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ergolux {

struct TInputRule {
    const char* what;   // the start of the refusal sentence: "The average range"
    bool whole = false; // a whole number
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
    bool aboveMinimum = false;  // the minimum itself is refused (a factor above 0)

    struct Reading {
        std::optional<double> value;
        std::string refusal;  // one sentence, when there is no value
    };
    // The number in text (blanks around it, "," or "." as decimal separator, an exponent), or the
    // refusal when it is none or breaks the rule.
    Reading Read(std::string_view text) const;
    // "The average range must be a whole number of at least 1."
    std::string Refusal() const;
};

// The rules of the dialogs' number fields.
namespace InputRules {
constexpr double kNoLimit = std::numeric_limits<double>::infinity();
constexpr int kMaxInt = std::numeric_limits<int>::max();

inline constexpr TInputRule AverageRange{"The average range", true, 1, kMaxInt};
inline constexpr TInputRule StdDevRange{"The standard deviation range", true, 2, kMaxInt};  // a deviation needs two
inline constexpr TInputRule AutoSaveInterval{"The auto save interval", true, 1, 100000};
inline constexpr TInputRule PredefinedCursor{"A predefined cursor", true, 1, kMaxInt};
// The meter keeps the factor as a 32-bit float and the field shows three decimals: a factor
// below 0.001 would show as 0.
inline constexpr TInputRule ScalingFactor{"The scaling factor", false, 0.001, 1000000};
inline constexpr TInputRule SpecifiedEnergy{"The specified energy", false, 0, kNoLimit};
inline constexpr TInputRule SpecifiedVariation{"The specified variation", false, 0, kNoLimit};
// The verdict's band around the specified energy, in per cent of it.
inline constexpr TInputRule EnergyTolerance{"The energy tolerance", false, 0, 100};
inline constexpr TInputRule AxisLimit{"An axis limit", false, -1e300, 1e300};
inline constexpr TInputRule PulseAxisLimit{"A pulse number", true, -1e15, 1e15};
inline constexpr TInputRule AnalogLimit{"A limit of the scale", true, -1000000, 1000000};
// More main ticks than this and their labels overlap on the dial (each four sub-ticks more).
inline constexpr int kMaxDialTicks = 20;
inline constexpr TInputRule AnalogTicks{"The number of ticks", true, 1, kMaxDialTicks};

// A meter's tag: its 32-byte field holds at most 30 bytes of UTF-8 text, and the tag command at
// most 19 UTF-16 units. Empty when the tag fits, else the refusal.
std::string TagRefusal(std::string_view utf8);
}  // namespace InputRules

}  // namespace ergolux
