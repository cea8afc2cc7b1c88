#pragma once
// The colours of the chart's series and a helper for groups of controls. One global instance,
// FormTools(), created on first use (the program creates it at start, before the main window).
//
// The table holds 512 colours: entries 0..255 for the measurements (by their index in the model's
// list), 256..511 for their average curves. Neighbouring entries have clearly different hues (a
// golden angle apart, from a random start each run). No colour is darker than luminance 80 of
// 240, so that every series stands out against the chart's light background.
//
// Main thread only.

#include <QColor>

#include <array>
#include <cstdint>
#include <random>

class QGroupBox;

namespace ergolux {

class TFormTools {
public:
    static constexpr int ColourCount = 512;
    static constexpr int AverageColourOffset = 256;
    // The darkest luminance a random colour may have, on the scale 0..240.
    static constexpr int MinLuminance240 = 80;

    // Seeds from the clock and fills entries 256..511, then 0..255.
    TFormTools();
    // A table from a given seed (tests).
    explicit TFormTools(std::uint32_t seed);

    // The entry at index; an index beyond the table (either end) wraps around.
    QColor SeriesColour(int index) const;
    void SetSeriesColour(int index, const QColor& colour);

    // Sets the enabled state of every control in the group box (the box itself keeps its own).
    static void EnableGroup(QGroupBox* groupBox, bool enabled);

    // A measurement keeps its series colour as 0x00RRGGBB (TMeasurementInformation::SeriesColor).
    static QColor StoredColour(std::uint32_t stored) { return QColor::fromRgb(static_cast<QRgb>(stored & 0xFFFFFFu)); }
    static std::uint32_t ToStored(const QColor& colour) { return colour.rgb() & 0xFFFFFFu; }

    // Luminance of a colour on the scale 0..240 (hue, luminance, saturation as the colour
    // chooser of the desktop shows them).
    static double Luminance240(const QColor& colour);

private:
    void fill();
    static QColor paletteColour(double hue, double lightness);
    static int wrap(int index);

    std::mt19937 random_;
    std::array<QColor, ColourCount> table_;
};

TFormTools& FormTools();

}  // namespace ergolux
