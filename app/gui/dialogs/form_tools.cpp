#include "gui/dialogs/form_tools.h"

#include <QGroupBox>
#include <QWidget>

#include <chrono>

namespace ergolux {

TFormTools::TFormTools()
    : TFormTools(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                            std::chrono::system_clock::now().time_since_epoch().count())) {}

TFormTools::TFormTools(std::uint32_t seed) : random_(seed) { fill(); }

void TFormTools::fill() {
    for (int i = AverageColourOffset; i < ColourCount; ++i) table_[static_cast<std::size_t>(i)] = randomColour();
    for (int i = 0; i < AverageColourOffset; ++i) table_[static_cast<std::size_t>(i)] = randomColour();
}

QColor TFormTools::randomColour() {
    std::uniform_int_distribution<int> channel(0, 255);
    const int r = channel(random_);
    const int g = channel(random_);
    const int b = channel(random_);
    QColor colour(r, g, b);
    if (Luminance240(colour) < MinLuminance240) {
        std::uniform_int_distribution<int> lift(0, MinLuminance240 - 1);
        const double luminance240 = MinLuminance240 + lift(random_);
        const QColor hsl = colour.toHsl();
        // Eight bits per channel may round the luminance a hair below the wanted one: lift it
        // until the colour as stored is bright enough.
        for (double l = luminance240 / 240.0; l <= 1.0; l += 1.0 / 480.0) {
            colour = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), l).toRgb();
            if (Luminance240(colour) >= MinLuminance240) break;
        }
    }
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
