#include "gui/chart/decimating_curve.h"

#include <QPolygonF>

#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <qwt_series_data.h>

#include <cmath>

namespace ergolux {

void TDecimatingCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                 const QRectF& canvasRect, int from, int to) const {
    const QwtSeriesData<QPointF>* series = data();
    // A few points per pixel column are drawn as they are.
    if (to - from < 4 * canvasRect.width()) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // First index whose x is not below x.
    auto lowerBound = [series](int lo, int hi, double x) {
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (series->sample(static_cast<size_t>(mid)).x() < x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // The x values at the canvas' edges (the canvas may show a little more than the scale).
    const double a = xMap.invTransform(canvasRect.left() - 1);
    const double b = xMap.invTransform(canvasRect.right() + 1);
    const double left = std::min(a, b);
    const double right = std::max(a, b);
    // One point beyond each edge, so that the line runs to the edges.
    const int first = std::max(from, lowerBound(from, to + 1, left) - 1);
    const int last = std::min(to, lowerBound(from, to + 1, right));
    if (last < first) return;

    // Drawn as Qwt draws the full line: on whole pixels where the painter aligns to them.
    const bool align = QwtPainter::roundingAlignment(painter);
    QPolygonF line;
    line.reserve(static_cast<int>(4 * canvasRect.width()) + 8);
    long long column = 0;
    bool open = false;
    QPointF firstP, lowP, highP, lastP;
    int lowI = 0, highI = 0;
    auto flush = [&] {
        if (!open) return;
        line << firstP;
        // The extremes in the order they were measured.
        if (lowI <= highI)
            line << lowP << highP;
        else
            line << highP << lowP;
        line << lastP;
    };
    for (int i = first; i <= last; ++i) {
        const QPointF s = series->sample(static_cast<size_t>(i));
        QPointF p(xMap.transform(s.x()), yMap.transform(s.y()));
        if (align) p = QPointF(qRound(p.x()), qRound(p.y()));
        const long long c = static_cast<long long>(std::floor(p.x()));
        if (!open || c != column) {
            flush();
            open = true;
            column = c;
            firstP = lowP = highP = lastP = p;
            lowI = highI = i;
            continue;
        }
        // Screen y grows downwards: the lowest energy has the largest y.
        if (p.y() > lowP.y()) {
            lowP = p;
            lowI = i;
        }
        if (p.y() < highP.y()) {
            highP = p;
            highI = i;
        }
        lastP = p;
    }
    flush();
    QwtPainter::drawPolyline(painter, line);
}

}  // namespace ergolux
