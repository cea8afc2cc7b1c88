/*
 * Turns energies given in µJ into label values, units and texts. getScaledValueForLabelDbl picks a
 * unit from unitList_ and scales the value to it. getScaledValueForLabelString formats that result
 * through FormatFixed with the separator from FormatSettings. TEnergyUnit::For reuses the same
 * scaling to derive a conversion factor. GroupThousands works on a number text already formatted,
 * and it passes exponent, NAN and INF texts through, as FormatFixed writes them.
 */
#include "data/ergolux_value_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/format_settings.h"

namespace ergolux {

// The order matters: the index is the number of factor-1000 steps above nJ, so index 1 is µJ
// (written as UTF-8 bytes).
TErgoluxValueConverter::TErgoluxValueConverter() : unitList_{"nJ", "\xC2\xB5J", "mJ", "J"} {}

std::string TErgoluxValueConverter::getUnitNameByIndex(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= unitList_.size()) return {};
    return unitList_[static_cast<std::size_t>(index)];
}

double TErgoluxValueConverter::getScaledValueForLabelDbl(double aEnergyValue, int rangeIndex,
                                                         std::string& unitName) const {
    // Range 1 with 2500000 µJ: unit 1, then 2500 (mJ, unit 2), then 2.5 (J, unit 3). Range 0 with
    // 0.5 µJ: unit 0 and 500 nJ.
    int unit = 1;
    double value = aEnergyValue;
    if (rangeIndex == 0) {
        unit = 0;
        value *= 1000.0;
    }
    // An infinite value would never drop below 1000.
    while (std::isfinite(value) && value >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // 5e9 µJ in range 1 steps on to unit 4 with value 5. There is no name at that index, so
    // unitName keeps the caller's text.
    if (unit < static_cast<int>(unitList_.size())) unitName = unitList_[static_cast<std::size_t>(unit)];
    return value;
}

TEnergyUnit TEnergyUnit::For(double typical) {
    TEnergyUnit unit;
    if (!std::isfinite(typical) || typical <= 0.0) return unit;
    std::string name = unit.name;
    // Values below 1 µJ go to range 0 so that they come out in nJ. name is seeded with the current
    // unit name, which stays when no listed unit fits.
    const double scaled = TErgoluxValueConverter().getScaledValueForLabelDbl(typical, typical < 1.0 ? 0 : 1, name);
    // 0.25 µJ gives 250 nJ, so factor 1000. 2500 µJ gives 2.5 mJ, so factor 0.001.
    unit.factor = scaled / typical;
    unit.name = name;
    return unit;
}

std::string TErgoluxValueConverter::getScaledValueForLabelString(double aEnergyValue, int rangeIndex) const {
    std::string unit;
    const double value = getScaledValueForLabelDbl(aEnergyValue, rangeIndex, unit);
    const int decimals = rangeIndex == 0 ? 1 : rangeIndex == 1 ? 3 : 2;
    return FormatFixed(value, 7, decimals, FormatSettings::DecimalSeparator()) + " " + unit;
}

std::string FormatFixed(double value, int precision, int decimals, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buf[512];
    const double magnitude = std::fabs(value);
    // A value with precision or more integer digits goes to exponent form: 12345678 with precision
    // 7 gives "1.234568E+07".
    if (magnitude >= std::pow(10.0, precision)) {
        std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
    } else {
        // 123.4 gives floor(log10) = 2, so 3 integer digits. Magnitudes below 1 count as having no
        // integer digits.
        const int intDigits = magnitude < 1.0 ? 0 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
        if (intDigits + decimals <= precision) {
            std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        } else {
            // Round to the significant digits first, then pad to the decimals asked for.
            const int kept = std::max(0, precision - intDigits);
            // 12345.678 with precision 7 and 3 decimals: 5 integer digits leave 2 kept decimals,
            // "12345.68", padded to "12345.680".
            std::snprintf(buf, sizeof buf, "%.*f", kept, value);
            std::string s = buf;
            if (decimals > kept) {
                // With no kept decimals, %f prints no point, so one is added before the zero
                // padding.
                if (kept == 0) s += '.';
                s.append(static_cast<std::size_t>(decimals - kept), '0');
            }
            std::snprintf(buf, sizeof buf, "%s", s.c_str());
        }
    }
    std::string out = buf;
    if (decimalSeparator != '.') std::replace(out.begin(), out.end(), '.', decimalSeparator);
    return out;
}

std::string GroupThousands(std::string text, char decimalSeparator) {
    for (char c : text)
        if (c == 'E' || c == 'e' || c == 'N' || c == 'I') return text;
    // The sign stays outside the groups. "-123456" has end 7, so a separator is inserted at 4,
    // giving "-123 456". The loop stops at i = 4 because at least one digit must precede a
    // separator.
    const std::size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    std::size_t end = text.find(decimalSeparator);
    if (end == std::string::npos) end = text.size();
    // Inserting from the right keeps the positions still to visit on the left unchanged.
    for (std::size_t i = end; i > sign + 3; i -= 3) text.insert(i - 3, 1, ThousandsSeparator);
    return text;
}

}  // namespace ergolux
