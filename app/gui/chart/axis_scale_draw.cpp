/*
 * Labels and step sizes for the chart's x axis, in pulse numbers or in clock time. Number labels
 * use %f with a decimal limit, trailing zeros trimmed, and the configured separator and grouping.
 * Time labels read days as hours:minutes:seconds, with milliseconds added when the scale spans
 * under 10 s. The time scale engine discards Qwt's own step and picks one from a list of
 * clock-friendly steps. SetPulseOrTimeAxis installs the matching draw and engine pair.
 */
#include "gui/chart/axis_scale_draw.h"

#include <qwt_text.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "gui/chart/ergolux_plot.h"

namespace ergolux {

namespace {
constexpr double kSecondsPerDay = 86400.0;

QwtLinearScaleEngine* FloatingEngine(QwtLinearScaleEngine* engine) {
    // The range is the data's own, not widened to the next ticks.
    engine->setAttribute(QwtScaleEngine::Floating, true);
    return engine;
}
}  // namespace

QString TNumberScaleDraw::Text(double value, int maxDecimals) {
    // Room for %f of the largest double, 309 integer digits, plus 17 decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(maxDecimals, 0, 17), value);
    std::string text = buffer;
    // Trimming only when there is a point keeps "100" intact, while "2.500" becomes "2.5" and
    // "3.000" becomes "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    const char separator = FormatSettings::DecimalSeparator();
    std::replace(text.begin(), text.end(), '.', separator);
    return QString::fromStdString(GroupThousands(std::move(text), separator));
}

QwtText TNumberScaleDraw::label(double value) const {
    const QString text = Text(value, maxDecimals_);
    // Negative values, including ones that round to "-0", get no label.
    return text.startsWith(QLatin1Char('-')) ? QwtText() : QwtText(text);
}

bool TTimeScaleDraw::ShowsMilliseconds(double spanDays) { return std::abs(spanDays) * kSecondsPerDay < 10.0; }

QString TTimeScaleDraw::Text(double days, bool milliseconds) {
    // Hours are not wrapped at 24: 1.5 days reads "36:00:00", and 1.5 s reads "00:00:01.500".
    const long long ms = std::llround(days * kSecondsPerDay * 1000.0);
    if (ms < 0) return QStringLiteral("-");
    const long long hours = ms / 3600000;
    const long long minutes = ms / 60000 % 60;
    const long long seconds = ms / 1000 % 60;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(hours, 2, 10, QLatin1Char('0'))
                       .arg(minutes, 2, 10, QLatin1Char('0'))
                       .arg(seconds, 2, 10, QLatin1Char('0'));
    if (milliseconds) text += QLatin1Char('.') + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QwtText TTimeScaleDraw::label(double days) const {
    const QString text = Text(days, ShowsMilliseconds(scaleDiv().range()));
    return text.startsWith(QLatin1Char('-')) ? QwtText() : QwtText(text);
}

// Takes the first step whose count over the span stays within maxSteps: 0.01 days (864 s) with 8
// steps gives 120 s, since 864 / 60 exceeds 8.
double TTimeScaleEngine::StepDays(double spanDays, int maxSteps) {
    // Steps a clock reads easily: 1, 2, 5 up to a second, then 1, 2, 5, 10, 15, 30 seconds, minutes...
    static constexpr std::array<double, 27> kSeconds = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05,  0.1,   0.2,   0.5,
                                                        1,     2,     5,     10,   15,   30,    60,    120,   300,
                                                        600,   900,   1800,  3600, 7200, 10800, 21600, 43200, 86400};
    const double span = std::abs(spanDays) * kSecondsPerDay;
    const double steps = std::max(maxSteps, 1);
    // An empty or non-finite span falls back to a one-second step.
    if (!std::isfinite(span) || span <= 0.0) return 1.0 / kSecondsPerDay;
    for (double s : kSeconds)
        if (span / s <= steps) return s / kSecondsPerDay;
    // Whole days beyond: 1, 2, 5, 10, 20, 50 ...
    double days = 1.0;
    // Ends for any finite span: 30 days with 5 steps tries 1, 2 and 5 days, then returns 10.
    for (;; days *= 10.0)
        for (double f : {1.0, 2.0, 5.0})
            if (span / (f * days * kSecondsPerDay) <= steps) return f * days;
}

void TTimeScaleEngine::autoScale(int maxNumSteps, double& x1, double& x2, double& stepSize) const {
    QwtLinearScaleEngine::autoScale(maxNumSteps, x1, x2, stepSize);
    // A zero step makes divideScale choose a clock step through StepDays.
    stepSize = 0.0;
}

QwtScaleDiv TTimeScaleEngine::divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                                          double stepSize) const {
    // An explicitly given step and an empty range pass through unchanged.
    if (stepSize == 0.0 && x1 != x2) stepSize = StepDays(x2 - x1, maxMajorSteps);
    return QwtLinearScaleEngine::divideScale(x1, x2, maxMajorSteps, maxMinorSteps, stepSize);
}

void SetPulseOrTimeAxis(TErgoluxPlot& plot, bool timeBased) {
    plot.setAxisTitle(QwtPlot::xBottom, timeBased ? QStringLiteral("Time") : QStringLiteral("Pulses"));
    if (timeBased) {
        plot.setAxisScaleDraw(QwtPlot::xBottom, new TTimeScaleDraw);
        plot.setAxisScaleEngine(QwtPlot::xBottom, FloatingEngine(new TTimeScaleEngine));
    } else {
        plot.setAxisScaleDraw(QwtPlot::xBottom, new TNumberScaleDraw(4));
        plot.setAxisScaleEngine(QwtPlot::xBottom, FloatingEngine(new QwtLinearScaleEngine));
    }
    plot.SetDateTime(QwtPlot::xBottom, timeBased);
}

}  // namespace ergolux
