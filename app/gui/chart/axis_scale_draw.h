#pragma once
// The labels of the main chart's axes:
//  - numbers with the application's separators (thousands and decimal, as every other number on
//    the screen) and up to a given number of decimals (trailing zeros dropped), "12 500" or
//    "98.25", whatever the system's locale;
//  - times since the first pulse (the x values of the time-based mode, in days) as "hh:mm:ss",
//    with milliseconds ("hh:mm:ss.zzz") while the axis spans less than ten whole seconds; hours
//    go on counting past 24 rather than starting again;
// and no label at all for a negative value (an automatic range may reach below 0; a negative
// energy, pulse number or time would only confuse).
//
// TTimeScaleEngine puts the ticks of a time axis on whole milliseconds, seconds, minutes or hours.
//
// SetPulseOrTimeAxis gives a chart's bottom axis what the chosen x mode needs: its title, labels,
// tick engine, and a range that is the data's own rather than widened to the next tick.

#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>

namespace ergolux {

class TErgoluxPlot;

class TNumberScaleDraw : public QwtScaleDraw {
public:
    explicit TNumberScaleDraw(int maxDecimals) : maxDecimals_(maxDecimals) {}
    QwtText label(double value) const override;
    // The text of a value (also used by other displays of the chart's numbers).
    static QString Text(double value, int maxDecimals);

private:
    int maxDecimals_;
};

class TTimeScaleDraw : public QwtScaleDraw {
public:
    QwtText label(double days) const override;
    // Whether the labels of an axis spanning that many days show milliseconds.
    static bool ShowsMilliseconds(double spanDays);
    // "hh:mm:ss" or "hh:mm:ss.zzz" for days since the first pulse.
    static QString Text(double days, bool milliseconds);
};

class TTimeScaleEngine : public QwtLinearScaleEngine {
public:
    // The range as QwtLinearScaleEngine finds it; the step is left to divideScale, which picks
    // the clock's (Qwt's own, 1, 2 or 5 times a power of ten days, fell between seconds).
    void autoScale(int maxNumSteps, double& x1, double& x2, double& stepSize) const override;
    QwtScaleDiv divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                            double stepSize = 0.0) const override;
    // The tick distance in days for a span of days and at most maxSteps steps.
    static double StepDays(double spanDays, int maxSteps);
};

void SetPulseOrTimeAxis(TErgoluxPlot& plot, bool timeBased);

}  // namespace ergolux
