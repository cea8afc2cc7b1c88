#include "gui/chart/ergolux_plot.h"

#include <qwt_plot_item.h>
#include <qwt_scale_div.h>

namespace ergolux {

namespace {
bool ValidAxis(int axis) { return axis >= 0 && axis < QwtPlot::axisCnt; }
bool IsXAxis(int axis) { return axis == QwtPlot::xBottom || axis == QwtPlot::xTop; }
}  // namespace

TErgoluxPlot::TErgoluxPlot(QWidget* parent) : QwtPlot(parent) {}

bool TErgoluxPlot::AutomaticMinimum(int axis) const {
    if (!ValidAxis(axis)) return false;
    const AxisState& s = axes_[static_cast<std::size_t>(axis)];
    return s.partial ? s.autoMinimum : axisAutoScale(axis);
}

bool TErgoluxPlot::AutomaticMaximum(int axis) const {
    if (!ValidAxis(axis)) return false;
    const AxisState& s = axes_[static_cast<std::size_t>(axis)];
    return s.partial ? s.autoMaximum : axisAutoScale(axis);
}

void TErgoluxPlot::SetAutomaticMinimum(int axis, bool on) { setFlags(axis, on, AutomaticMaximum(axis)); }
void TErgoluxPlot::SetAutomaticMaximum(int axis, bool on) { setFlags(axis, AutomaticMinimum(axis), on); }
void TErgoluxPlot::SetAutomatic(int axis, bool on) { setFlags(axis, on, on); }

void TErgoluxPlot::setFlags(int axis, bool autoMinimum, bool autoMaximum) {
    if (!ValidAxis(axis)) return;
    AxisState& s = axes_[static_cast<std::size_t>(axis)];
    const double lo = Minimum(axis);
    const double hi = Maximum(axis);
    if (autoMinimum && autoMaximum) {
        s.partial = false;
        setAxisAutoScale(axis, true);
    } else if (!autoMinimum && !autoMaximum) {
        s.partial = false;
        setAxisScale(axis, lo, hi);
        updateAxes();
    } else {
        if (!s.partial) {
            s.minimum = lo;
            s.maximum = hi;
        }
        s.partial = true;
        s.autoMinimum = autoMinimum;
        s.autoMaximum = autoMaximum;
        s.applied = QwtInterval();
        setAxisAutoScale(axis, false);
    }
}

double TErgoluxPlot::Minimum(int axis) const {
    return ValidAxis(axis) ? axisScaleDiv(axis).interval().minValue() : 0.0;
}

double TErgoluxPlot::Maximum(int axis) const {
    return ValidAxis(axis) ? axisScaleDiv(axis).interval().maxValue() : 0.0;
}

void TErgoluxPlot::SetMinimum(int axis, double value) {
    if (!ValidAxis(axis) || AutomaticMinimum(axis)) return;
    AxisState& s = axes_[static_cast<std::size_t>(axis)];
    if (s.partial) {
        s.minimum = value;
    } else {
        setAxisScale(axis, value, Maximum(axis));
        updateAxes();  // Minimum and Maximum read the new range at once
    }
}

void TErgoluxPlot::SetMaximum(int axis, double value) {
    if (!ValidAxis(axis) || AutomaticMaximum(axis)) return;
    AxisState& s = axes_[static_cast<std::size_t>(axis)];
    if (s.partial) {
        s.maximum = value;
    } else {
        setAxisScale(axis, Minimum(axis), value);
        updateAxes();
    }
}

bool TErgoluxPlot::IsDateTime(int axis) const {
    return ValidAxis(axis) && axes_[static_cast<std::size_t>(axis)].dateTime;
}

void TErgoluxPlot::SetDateTime(int axis, bool on) {
    if (ValidAxis(axis)) axes_[static_cast<std::size_t>(axis)].dateTime = on;
}

QwtInterval TErgoluxPlot::DataInterval(int axis) const {
    QwtInterval result;
    for (const QwtPlotItem* item : itemList()) {
        if (!item->isVisible() || !item->testItemAttribute(QwtPlotItem::AutoScale)) continue;
        const bool onAxis = IsXAxis(axis) ? item->xAxis() == axis : item->yAxis() == axis;
        if (!onAxis) continue;
        const QRectF r = item->boundingRect();
        if (r.width() < 0 || r.height() < 0) continue;  // an item without points
        const QwtInterval i = IsXAxis(axis) ? QwtInterval(r.left(), r.right()) : QwtInterval(r.top(), r.bottom());
        result = result.isValid() ? result | i : i;
    }
    return result;
}

void TErgoluxPlot::applyPartial(int axis) {
    AxisState& s = axes_[static_cast<std::size_t>(axis)];
    if (!s.partial) return;
    // Someone fixed the range directly since the last replot (a zoom): that wins.
    const QwtInterval shown = axisScaleDiv(axis).interval();
    if (s.applied.isValid() && shown != s.applied) {
        s.partial = false;
        return;
    }
    const QwtInterval extent = DataInterval(axis);
    double lo = s.autoMinimum ? (extent.isValid() ? extent.minValue() : s.minimum) : s.minimum;
    double hi = s.autoMaximum ? (extent.isValid() ? extent.maxValue() : s.maximum) : s.maximum;
    if (!(lo < hi)) {
        // The automatic end would pass the fixed one: keep a visible range around the fixed end.
        if (s.autoMinimum)
            lo = hi - 1.0;
        else
            hi = lo + 1.0;
    }
    setAxisScale(axis, lo, hi);
    s.applied = QwtInterval(lo, hi);
}

void TErgoluxPlot::replot() {
    for (int axis = 0; axis < axisCnt; ++axis) applyPartial(axis);
    QwtPlot::replot();
    for (int axis = 0; axis < axisCnt; ++axis) {
        AxisState& s = axes_[static_cast<std::size_t>(axis)];
        if (s.partial) s.applied = axisScaleDiv(axis).interval();
    }
}

}  // namespace ergolux
