/*
 * Draws the two cursors as vertical plot markers and moves them by filtering the canvas's mouse
 * events. A left press within GrabDistance of an active cursor starts a drag. Each move and the
 * release then call DragTo, which snaps the cursor to the nearest point of the series, replots and
 * emits Changed. Without a drag, hovering only switches the mouse pointer's shape. dragging_ holds
 * the grabbed cursor (-1 for none) from press to release, and SetActive(false) clears it.
 */
#include "gui/chart/chart_cursors.h"

#include <QMouseEvent>
#include <QPen>
#include <QWidget>

#include <qwt_plot.h>
#include <qwt_plot_marker.h>

#include <cmath>

#include "gui/chart/chart_series_data.h"

namespace ergolux {

TChartCursors::TChartCursors(QwtPlot* plot) : QObject(plot), plot_(plot) {
    const char* names[2] = {"fCursorLeft", "fCursorRight"};
    for (int c = 0; c < 2; ++c) {
        auto* m = new QwtPlotMarker(QString::fromLatin1(names[c]));
        m->setLineStyle(QwtPlotMarker::VLine);
        m->setLinePen(QColor(0, 64, 128), 3.0);
        m->setZ(100.0);  // above the series
        // Kept out of autoscaling, so a cursor left outside the data does not widen the axes.
        m->setItemAttribute(QwtPlotItem::AutoScale, false);
        m->attach(plot);
        markers_[static_cast<std::size_t>(c)] = m;
    }
    // Without tracking, the canvas sends moves only while a button is held, and the hover pointer
    // shape would never change.
    plot->canvas()->setMouseTracking(true);
    // Installed after the chart's zoom: the cursors see a press first.
    canvas_ = plot->canvas();
    canvas_->installEventFilter(this);
}

TChartCursors::~TChartCursors() = default;

void TChartCursors::SetActive(bool on) {
    active_ = on;
    for (QwtPlotMarker* m : markers_) m->setVisible(on);
    // Ending the drag keeps a later move from moving a hidden cursor.
    if (!on) dragging_ = -1;
}

double TChartCursors::X(int cursor) const { return Marker(cursor)->xValue(); }

void TChartCursors::SetX(int cursor, double x) { Marker(cursor)->setXValue(x); }

int TChartCursors::CursorAt(const QPoint& pos) const {
    if (!active_) return -1;
    int best = -1;
    // The extra half pixel lets a distance of exactly GrabDistance grab: 4.0 is below 4.5.
    double bestDistance = GrabDistance + 0.5;
    for (int c = 0; c < 2; ++c) {
        const double px = plot_->transform(QwtPlot::xBottom, X(c));
        const double d = std::abs(px - pos.x());
        // Of two cursors on one spot, the one on the side of the mouse.
        if (d < bestDistance || (d == bestDistance && best >= 0 && pos.x() > px)) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

void TChartCursors::DragTo(int cursor, const QPoint& pos) {
    const double x = plot_->invTransform(QwtPlot::xBottom, pos.x());
    const std::size_t n = series_ ? series_->size() : 0;
    if (n == 0) {
        SetX(cursor, x);
        plot_->replot();
        Q_EMIT Changed(cursor, -1, x, 0.0);
        return;
    }
    // A series whose x values are not ascending cannot be bisected, so the cursor snaps to point
    // 0. n > 0 here, so Nearest returns a valid index.
    const std::size_t i = series_->Ascending() ? series_->Nearest(x) : 0;
    const QPointF p = series_->sample(i);
    SetX(cursor, p.x());
    plot_->replot();
    Q_EMIT Changed(cursor, static_cast<int>(i), p.x(), p.y());
}

bool TChartCursors::eventFilter(QObject* watched, QEvent* event) {
    // Only canvas events are handled; anything else goes on unchanged.
    if (watched != canvas_) return QObject::eventFilter(watched, event);
    auto* canvas = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            dragging_ = CursorAt(e->pos());
            // Returning true consumes the press, so the zoom picker never starts a rectangle for
            // it.
            if (dragging_ >= 0) return true;
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (dragging_ >= 0) {
                DragTo(dragging_, e->pos());
                return true;
            }
            // Only with no button held, so the pointer shape stays as it is during a zoom drag.
            if (e->buttons() == Qt::NoButton) {
                if (CursorAt(e->pos()) >= 0)
                    canvas->setCursor(Qt::SizeHorCursor);
                else
                    canvas->unsetCursor();
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // The release makes a last move to its own position before the drag ends.
            if (e->button() == Qt::LeftButton && dragging_ >= 0) {
                DragTo(dragging_, e->pos());
                dragging_ = -1;
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ergolux
