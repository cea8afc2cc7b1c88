#include "gui/chart/ergolux_plot.h"

#include <QFontMetricsF>
#include <QScopedValueRollback>

#include <qwt_plot_item.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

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

bool TErgoluxPlot::labelsKeepClear(int axis, double length) {
    if (!ValidAxis(axis)) return true;
    QwtScaleDraw* draw = axisScaleDraw(axis);
    const double present = draw->length();
    draw->setLength(length);  // the labels' places along an axis of that length
    const QFont font = axisWidget(axis)->font();
    const bool horizontal = draw->orientation() == Qt::Horizontal;
    const double gap = horizontal ? QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')) : 0.0;
    // Each drawn label's extent along the axis.
    std::vector<std::pair<double, double>> extents;
    for (double value : draw->scaleDiv().ticks(QwtScaleDiv::MajorTick)) {
        if (!draw->scaleDiv().contains(value)) continue;  // Qwt draws no label there
        const QRect r = draw->boundingLabelRect(font, value);
        if (r.isEmpty()) continue;  // no label (a negative value)
        extents.push_back(horizontal ? std::pair<double, double>(r.left(), r.right() + 1)
                                     : std::pair<double, double>(r.top(), r.bottom() + 1));
    }
    draw->setLength(present);
    std::sort(extents.begin(), extents.end());
    for (std::size_t i = 1; i < extents.size(); ++i)
        if (extents[i].first < extents[i - 1].second + gap) return false;
    return true;
}

TErgoluxPlot::AxisLengths TErgoluxPlot::axisLengths() {
    if (!isVisible()) return axisLengthsAt(size());
    // Laid out by the resize events of the scales.
    AxisLengths lengths{};
    for (int axis = 0; axis < axisCnt; ++axis)
        lengths[static_cast<std::size_t>(axis)] = axisEnabled(axis) ? axisScaleDraw(axis)->length() : 0.0;
    return lengths;
}

TErgoluxPlot::AxisLengths TErgoluxPlot::axisLengthsAt(const QSizeF& size) {
    AxisLengths lengths{};
    if (size.isEmpty()) return lengths;
    // The layout QwtPlotRenderer makes for a picture of that size; the widgets keep theirs.
    QwtPlotLayout* layout = plotLayout();
    layout->activate(this, QRectF(QPointF(0, 0), size), QwtPlotLayout::IgnoreScrollbars);
    for (int axis = 0; axis < axisCnt; ++axis) {
        if (!axisEnabled(axis)) continue;
        int start = 0;
        int end = 0;
        axisWidget(axis)->getBorderDistHint(start, end);
        const QRectF r = layout->scaleRect(axis);
        lengths[static_cast<std::size_t>(axis)] = (IsXAxis(axis) ? r.width() : r.height()) - start - end;
    }
    layout->invalidate();
    return lengths;
}

bool TErgoluxPlot::fitMajorTicks(const AxisLengths& lengths, bool onlyFewer) {
    if (fitting_) return false;
    const QScopedValueRollback<bool> fitting(fitting_, true);
    // Changing a count asks for a replot when autoReplot is on: not in the middle of one.
    const bool autoReplotWas = autoReplot();
    setAutoReplot(false);
    bool changed = false;
    for (int axis = 0; axis < axisCnt; ++axis) {
        const double length = lengths[static_cast<std::size_t>(axis)];
        // Not laid out (a plot of no size): nothing to measure against.
        if (!axisEnabled(axis) || length <= 0) continue;
        const int before = axisMaxMajor(axis);
        if (sameFit(axis, length)) continue;
        // From the most ticks down: labels of fewer ticks stand further apart.
        for (int count = onlyFewer ? before : MaxMajorTicks;; --count) {
            if (axisMaxMajor(axis) != count) {
                setAxisMaxMajor(axis, count);
                updateAxes();
            }
            if (count == 1 || labelsKeepClear(axis, length)) break;
        }
        changed = changed || axisMaxMajor(axis) != before;
        fitted_[static_cast<std::size_t>(axis)] =
            FitResult{length, axisMaxMajor(axis), axisScaleDiv(axis).interval(), DataInterval(axis)};
    }
    setAutoReplot(autoReplotWas);
    return changed;
}

bool TErgoluxPlot::sameFit(int axis, double length) const {
    const FitResult& f = fitted_[static_cast<std::size_t>(axis)];
    return f.length == length && f.count == axisMaxMajor(axis) && f.shown == axisScaleDiv(axis).interval() &&
           f.data == DataInterval(axis);
}

void TErgoluxPlot::setMaxMajorTicks(const std::array<int, QwtPlot::axisCnt>& counts) {
    const bool autoReplotWas = autoReplot();
    setAutoReplot(false);
    for (int axis = 0; axis < axisCnt; ++axis) setAxisMaxMajor(axis, counts[static_cast<std::size_t>(axis)]);
    updateAxes();
    setAutoReplot(autoReplotWas);
}

bool TErgoluxPlot::settleMajorTicks(const std::function<AxisLengths()>& layOut) {
    if (!fitMajorTicks(layOut(), false)) return false;
    // Other labels need other room (the left axis' width sets the bottom axis' length): laid out
    // again, with fewer ticks where labels now touch, until nothing changes. Counts only go down
    // here, so this ends.
    while (fitMajorTicks(layOut(), true)) {
    }
    return true;
}

TErgoluxPlot::TDrawingTicks::TDrawingTicks(TErgoluxPlot& plot, const QSizeF& size) : plot_(plot) {
    for (int axis = 0; axis < axisCnt; ++axis) counts_[static_cast<std::size_t>(axis)] = plot.axisMaxMajor(axis);
    plot.settleMajorTicks([&] { return plot.axisLengthsAt(size); });
}

TErgoluxPlot::TDrawingTicks::~TDrawingTicks() { plot_.setMaxMajorTicks(counts_); }

void TErgoluxPlot::updateLayout() {
    const bool changed = settleMajorTicks([this] {
        QwtPlot::updateLayout();
        return axisLengths();
    });
    if (!changed) return;
    // A resized window: the canvas is drawn with the new scales (a replot draws it anyway).
    if (replotting_) return;
    const QScopedValueRollback<bool> replotting(replotting_, true);
    QwtPlot::replot();
}

void TErgoluxPlot::replot() {
    const QScopedValueRollback<bool> replotting(replotting_, true);
    for (int axis = 0; axis < axisCnt; ++axis) applyPartial(axis);
    // The scales of the new ranges, with tick counts for the present axis lengths.
    updateAxes();
    if (isVisible()) {
        fitMajorTicks(axisLengths(), false);
    } else {
        // A plot drawn without being shown (pictures, reports) gets no resize events: its layout
        // is made here at its present size, with ticks fitted to it.
        updateLayout();
    }
    QwtPlot::replot();
    for (int axis = 0; axis < axisCnt; ++axis) {
        AxisState& s = axes_[static_cast<std::size_t>(axis)];
        if (s.partial) s.applied = axisScaleDiv(axis).interval();
    }
}

}  // namespace ergolux
