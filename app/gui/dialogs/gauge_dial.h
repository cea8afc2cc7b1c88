#pragma once
// A round analog gauge: a scale from a minimum to a maximum with a given number of main ticks,
// a needle, a caption text in a settable colour, and one coloured indicator zone between two
// values (used as a peak-hold mark). Read-only: the program moves the needle.
//
//   gauge->SetScale(0, 250, 10);
//   gauge->SetPosition(123.4);
//   gauge->SetIndicator(130, 142.5);
//   gauge->SetCaption("123.4 µJ");
//
// Scale labels use the application's decimal separator.

#include <QColor>
#include <QString>

#include <qwt_dial.h>

namespace ergolux {

class TGaugeDial : public QwtDial {
    Q_OBJECT
public:
    explicit TGaugeDial(QWidget* parent = nullptr);

    // From minimum to maximum in mainTicks equal steps (mainTicks + 1 labelled ticks), four
    // small ticks between two main ones. Needs maximum > minimum and mainTicks >= 1.
    void SetScale(double minimum, double maximum, int mainTicks);
    // Decimals of the labels for a tick step: those of a round step, else as few as tell the
    // labels apart.
    static int LabelDecimals(double step);
    double ScaleMin() const { return minimum_; }
    double ScaleMax() const { return maximum_; }
    int NumberMainTicks() const { return mainTicks_; }

    // The needle's value; kept within the scale when drawn (a value beyond it rests at the end).
    void SetPosition(double value);
    double Position() const { return position_; }

    void SetCaption(const QString& text);
    QString Caption() const { return caption_; }
    void SetCaptionColor(const QColor& colour);
    QColor CaptionColor() const { return captionColor_; }

    // The indicator zone from..to (in scale values), drawn in blue along the scale.
    void SetIndicator(double from, double to);
    double IndicatorMinimum() const { return indicatorFrom_; }
    double IndicatorMaximum() const { return indicatorTo_; }

protected:
    // The zone and the caption change with every value: they are drawn with the needle, above
    // the dial's cached face.
    void drawNeedle(QPainter* painter, const QPointF& center, double radius, double direction,
                    QPalette::ColorGroup colorGroup) const override;

private:
    double minimum_ = 0;
    double maximum_ = 150;
    int mainTicks_ = 7;
    double position_ = 0;
    QString caption_;
    QColor captionColor_ = Qt::black;
    double indicatorFrom_ = 20;
    double indicatorTo_ = 90;
};

}  // namespace ergolux
