/*
 * Turns a QwtPlotPicker's rectangle drag into zoom requests. picked receives the drag's points and
 * emits ZoomTo for a drag towards the bottom right, or UndoZoom for a drag the other way.
 */
#include "gui/chart/chart_zoom.h"

#include <QPen>

#include <qwt_picker_machine.h>
#include <qwt_plot.h>

namespace ergolux {

TChartZoom::TChartZoom(QWidget* canvas) : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas) {
    setObjectName(QStringLiteral("fChartZoom"));
    setStateMachine(new QwtPickerDragRectMachine);
    setRubberBand(QwtPicker::RectRubberBand);
    setRubberBandPen(QPen(Qt::black, 1, Qt::DotLine));
    setTrackerMode(QwtPicker::AlwaysOff);
    connect(this, static_cast<void (QwtPicker::*)(const QPolygon&)>(&QwtPicker::selected), this, &TChartZoom::picked);
}

void TChartZoom::picked(const QPolygon& points) {
    if (points.size() < 2) return;
    const QPoint a = points.first();
    const QPoint b = points.last();
    // A drag going left or up by any amount undoes the zoom. For example, 2 pixels left and 1 up
    // gives a Manhattan length of 3, which is enough.
    if (b.x() < a.x() || b.y() < a.y()) {
        if ((a - b).manhattanLength() >= MinimumSize) Q_EMIT UndoZoom();
        return;
    }
    const QRect r = QRect(a, b).normalized();
    if (r.width() >= MinimumSize && r.height() >= MinimumSize) Q_EMIT ZoomTo(r);
}

}  // namespace ergolux
