#include "gui/dialogs/gauge_dial.h"

#include <QLinearGradient>
#include <QPainter>

#include <qwt_dial_needle.h>
#include <qwt_round_scale_draw.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <cmath>

#include "data/format_settings.h"

namespace ergolux {

namespace {

// The scale's sweep: from lower left, over the top, to lower right.
constexpr double kOrigin = 135.0;
constexpr double kSweep = 270.0;
constexpr int kSubTicks = 5;  // subdivisions of a main step
constexpr int kNeedleWidth = 4;

class ScaleDraw final : public QwtRoundScaleDraw {
public:
    QwtText label(double value) const override {
        // Labels as short as they can be: 0.25, 2.5, 250.
        QString s = QString::number(value, 'g', 6);
        if (std::fabs(value) < 1e-12) s = QStringLiteral("0");
        s.replace(QLatin1Char('.'), QLatin1Char(FormatSettings::DecimalSeparator()));
        return s;
    }
};

}  // namespace

TGaugeDial::TGaugeDial(QWidget* parent) : QwtDial(parent) {
    setReadOnly(true);
    setWrapping(false);
    setMode(RotateNeedle);
    setOrigin(kOrigin);
    setScaleArc(0.0, kSweep);
    setLineWidth(6);
    setFrameShadow(Sunken);
    auto* scale = new ScaleDraw;
    scale->setTickLength(QwtScaleDiv::MinorTick, 5);
    scale->setTickLength(QwtScaleDiv::MediumTick, 5);
    scale->setTickLength(QwtScaleDiv::MajorTick, 15);
    scale->setSpacing(6);
    setScaleDraw(scale);

    QPalette p = palette();
    // The face is cream inside and out: QwtDial fills the disc inside the scale with WindowText
    // unless that equals Base. Ticks and labels take Text.
    const QColor cream(255, 253, 208);
    p.setColor(QPalette::Base, cream);
    p.setColor(QPalette::WindowText, cream);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    // The knob is drawn by drawNeedle: Qwt's own lands at twice the centre's position under
    // display scaling (it maps the centre through the painter's transform, which then holds the
    // scale, and draws it after resetting that transform).
    auto* needle = new QwtDialSimpleNeedle(QwtDialSimpleNeedle::Arrow, false, Qt::black);
    needle->setWidth(kNeedleWidth);
    setNeedle(needle);

    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(16);
    f.setBold(true);
    setFont(f);
    SetScale(minimum_, maximum_, mainTicks_);
}

void TGaugeDial::SetScale(double minimum, double maximum, int mainTicks) {
    if (!(maximum > minimum) || mainTicks < 1) return;
    minimum_ = minimum;
    maximum_ = maximum;
    mainTicks_ = mainTicks;
    const double step = (maximum - minimum) / mainTicks;
    QList<double> major, minor;
    for (int i = 0; i <= mainTicks; ++i) {
        major << minimum + i * step;
        if (i == mainTicks) break;
        for (int k = 1; k < kSubTicks; ++k) minor << minimum + (i + static_cast<double>(k) / kSubTicks) * step;
    }
    QwtScaleDiv div(minimum, maximum);
    div.setTicks(QwtScaleDiv::MajorTick, major);
    div.setTicks(QwtScaleDiv::MinorTick, minor);
    setScale(div);
    SetPosition(position_);
}

void TGaugeDial::SetPosition(double value) {
    position_ = value;
    // The slider's value is bounded by the scale: a value beyond it rests at the end.
    setValue(std::isfinite(value) ? std::clamp(value, minimum_, maximum_) : minimum_);
    update();
}

void TGaugeDial::SetCaption(const QString& text) {
    if (text == caption_) return;
    caption_ = text;
    update();
}

void TGaugeDial::SetCaptionColor(const QColor& colour) {
    if (colour == captionColor_) return;
    captionColor_ = colour;
    update();
}

void TGaugeDial::SetIndicator(double from, double to) {
    indicatorFrom_ = from;
    indicatorTo_ = to;
    update();
}

void TGaugeDial::drawNeedle(QPainter* painter, const QPointF& center, double radius, double direction,
                            QPalette::ColorGroup colorGroup) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The zone: an arc just inside the ticks, from..to clamped to the scale.
    const double from = std::clamp(std::min(indicatorFrom_, indicatorTo_), minimum_, maximum_);
    const double to = std::clamp(std::max(indicatorFrom_, indicatorTo_), minimum_, maximum_);
    if (to > from) {
        auto angle = [this](double v) { return kOrigin + kSweep * (v - minimum_) / (maximum_ - minimum_); };
        const double r = radius * 0.86;
        QPen pen(QColor(0, 0, 255));
        pen.setWidthF(std::max(3.0, radius * 0.07));
        pen.setCapStyle(Qt::FlatCap);
        painter->setPen(pen);
        // Qt counts angles counter-clockwise from 3 o'clock in 1/16 degree; the dial clockwise.
        const QRectF box(center.x() - r, center.y() - r, 2 * r, 2 * r);
        painter->drawArc(box, static_cast<int>(-angle(from) * 16), static_cast<int>(-(angle(to) - angle(from)) * 16));
    }
    // The caption below the centre.
    if (!caption_.isEmpty()) {
        painter->setFont(font());
        painter->setPen(captionColor_);
        const QRectF box(center.x() - radius, center.y() + radius * 0.3, 2 * radius, radius * 0.35);
        painter->drawText(box, Qt::AlignHCenter | Qt::AlignTop, caption_);
    }
    painter->restore();
    QwtDial::drawNeedle(painter, center, radius, direction, colorGroup);
    // The knob over the needle's foot, as wide as Qwt's (twice the needle, a fifth of its length
    // at most).
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double knob = std::min(2.0 * kNeedleWidth, 0.2 * radius);
    QRectF box(0, 0, knob, knob);
    box.moveCenter(center);
    QLinearGradient shade(box.topLeft(), box.bottomRight());
    shade.setColorAt(0, QColor(Qt::gray).lighter(130));
    shade.setColorAt(1, QColor(Qt::gray).darker(130));
    painter->setPen(QPen(shade, 1));
    painter->setBrush(QColor(Qt::gray));
    painter->drawEllipse(box);
    painter->restore();
}

}  // namespace ergolux
