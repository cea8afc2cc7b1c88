#pragma once
// Scales an energy in µJ into a number and unit fit for a label: nJ in the most sensitive
// measuring range, otherwise stepped up from µJ through mJ and J by factors of 1000.

#include <string>
#include <vector>

namespace ergolux {

class TErgoluxValueConverter {
public:
    TErgoluxValueConverter();

    // "nJ", "µJ", "mJ", "J" (UTF-8) by index; empty for an index outside the list.
    std::string getUnitNameByIndex(int index) const;
    // Value and unit for a label. Range 0 starts in nJ, any other range in µJ; the value is
    // divided by 1000 while it is 1000 or more. unitName is left as it was when the value steps
    // beyond the last unit; values below 1, negative and non-finite values stay as they are.
    double getScaledValueForLabelDbl(double aEnergyValue, int rangeIndex, std::string& unitName) const;
    // The scaled value in fixed notation (7 significant digits; 1 decimal in range 0, 3 in
    // range 1, 2 otherwise) with the application's decimal separator, a space and the unit.
    std::string getScaledValueForLabelString(double aEnergyValue, int rangeIndex) const;

    const std::vector<std::string>& UnitList() const { return unitList_; }

private:
    std::vector<std::string> unitList_;
};

// Fixed notation like the classic "precision p, d decimals" format: the value rounded to p
// significant digits and written with d decimals; exponent form when it has more than p integer
// digits. decimalSeparator replaces the point.
std::string FormatFixed(double value, int precision, int decimals, char decimalSeparator);

// A unit for energies of about `typical` µJ, as the window labels such a value: nJ below 1 µJ
// (the meter's most sensitive range), stepped up by thousands from µJ otherwise. Non-finite and
// non-positive values keep µJ.
struct TEnergyUnit {
    double factor = 1.0;  // from µJ: the value in this unit is µJ * factor
    std::string name = "\xC2\xB5J";
    static TEnergyUnit For(double typical);
};

// The application's thousands separator, beside FormatSettings' decimal separator: between
// groups of three integer digits where a number is grouped ("12 500").
constexpr char ThousandsSeparator = ' ';

// A plain number text ("-1234567.25", the decimal separator given) with its integer digits in
// groups of three, ThousandsSeparator between them: "-1 234 567.25". Exponent forms, NAN and
// INF are returned as they are.
std::string GroupThousands(std::string text, char decimalSeparator);

}  // namespace ergolux
