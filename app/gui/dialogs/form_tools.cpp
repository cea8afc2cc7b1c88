#include "gui/dialogs/form_tools.h"

#include <QGroupBox>
#include <QWidget>

#include <chrono>
#include <cmath>

namespace ergolux {

TFormTools::TFormTools()
    : TFormTools(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                            std::chrono::system_clock::now().time_since_epoch().count())) {}

TFormTools::TFormTools(std::uint32_t seed) : random_(seed) { fill(); }

void TFormTools::fill() {
    // Hues a golden angle apart from a random start: any few neighbouring entries differ clearly
    // in hue (random colours gave several greens side by side), and each run has its own table.
    // Two lightnesses alternate, both bright enough for the light chart.
    constexpr double kGoldenAngle = 137.50776405003785;
    std::uniform_real_distribution<double> start(0.0, 360.0);
    const double first = start(random_);
    for (int i = 0; i < AverageColourOffset; ++i) {
        const double hue = std::fmod(first + i * kGoldenAngle, 360.0);
        table_[static_cast<std::size_t>(i)] = paletteColour(hue, i % 2 == 0 ? 0.42 : 0.55);
        // A series' average curve: its hue turned by a third of the circle, darker.
        table_[static_cast<std::size_t>(AverageColourOffset + i)] = paletteColour(std::fmod(hue + 120.0, 360.0), 0.36);
    }
}

QColor TFormTools::paletteColour(double hue, double lightness) {
    QColor colour = QColor::fromHslF(hue / 360.0, 0.9, lightness).toRgb();
    // Eight bits per channel may round the luminance a hair below the least: lift it until the
    // colour as stored is bright enough.
    for (double l = lightness; Luminance240(colour) < MinLuminance240 && l <= 1.0; l += 1.0 / 480.0)
        colour = QColor::fromHslF(hue / 360.0, 0.9, l).toRgb();
    return colour;
}

double TFormTools::Luminance240(const QColor& colour) { return colour.toHsl().lightnessF() * 240.0; }

int TFormTools::wrap(int index) {
    const int m = index % ColourCount;
    return m < 0 ? m + ColourCount : m;
}

QColor TFormTools::SeriesColour(int index) const { return table_[static_cast<std::size_t>(wrap(index))]; }

void TFormTools::SetSeriesColour(int index, const QColor& colour) {
    table_[static_cast<std::size_t>(wrap(index))] = colour;
}

void TFormTools::EnableGroup(QGroupBox* groupBox, bool enabled) {
    if (!groupBox) return;
    for (QWidget* w : groupBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->setEnabled(enabled);
}

TFormTools& FormTools() {
    static TFormTools tools;
    return tools;
}

}  // namespace ergolux
