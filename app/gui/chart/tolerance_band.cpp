/*
 * Draws the tolerance band and the specified-energy line across the whole canvas width. SetBand
 * stores the limits and requests a replot only when something changed. draw maps the limits
 * through the y scale and clips the band to the canvas.
 */
#include "gui/chart/tolerance_band.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include <qwt_scale_map.h>

namespace ergolux {

TToleranceBand::TToleranceBand() : QwtPlotItem(QwtText(QStringLiteral("Specified Energy"))) {
    setZ(50.0);  // over the curves (a faint band lets them show through), under the cursors (100)
    setItemAttribute(QwtPlotItem::AutoScale, false);
    setItemAttribute(QwtPlotItem::Legend, false);
    setVisible(false);
}

// Visibility is part of the comparison, so crossing zero for specified counts as a change even if
// the stored values stay equal.
bool TToleranceBand::SetBand(double specified, double lowest, double highest, bool failed) {
    const bool changed = specified != specified_ || lowest != lowest_ || highest != highest_ || failed != failed_ ||
                         isVisible() != (specified > 0.0);
    specified_ = specified;
    lowest_ = lowest;
    highest_ = highest;
    failed_ = failed;
    if (changed) {
        setVisible(specified > 0.0);
        itemChanged();
    }
    return changed;
}

void TToleranceBand::ClearBand() { SetBand(0.0, 0.0, 0.0, false); }

void TToleranceBand::draw(QPainter* painter, const QwtScaleMap&, const QwtScaleMap& yMap,
                          const QRectF& canvasRect) const {
    if (specified_ <= 0.0) return;
    // An infinite upper limit, the tolerance "at least", reaches the top of the canvas.
    const double top = std::isfinite(highest_) ? yMap.transform(highest_) : canvasRect.top();
    const double bottom = yMap.transform(lowest_);
    // Using min and abs keeps the rectangle valid whichever way the y map runs.
    QRectF band(canvasRect.left(), std::min(top, bottom), canvasRect.width(), std::abs(bottom - top));
    band = band.intersected(canvasRect);
    painter->save();
    if (!band.isEmpty()) {
        const QColor fill = failed_ ? QColor(220, 40, 40, 45) : QColor(40, 170, 40, 45);
        painter->fillRect(band, fill);
        QPen edge(fill.darker(150), 1, Qt::DashLine);
        // The dashed edge takes the fill's colour at alpha 160, so it is more opaque than the
        // band.
        edge.setColor(QColor(fill.red(), fill.green(), fill.blue(), 160));
        painter->setPen(edge);
        // Each edge line is drawn only when it lies on the canvas, so a limit outside the visible
        // range leaves no line at the border.
        for (const double y : {bottom, top})
            if (y >= canvasRect.top() && y <= canvasRect.bottom())
                painter->drawLine(QPointF(canvasRect.left(), y), QPointF(canvasRect.right(), y));
    }
    // The specified line is drawn after the band and is skipped when it falls off the canvas.
    const double y = yMap.transform(specified_);
    if (y >= canvasRect.top() && y <= canvasRect.bottom()) {
        painter->setPen(QPen(QColor(255, 255, 0), 2));
        painter->drawLine(QPointF(canvasRect.left(), y), QPointF(canvasRect.right(), y));
    }
    painter->restore();
}

}  // namespace ergolux
