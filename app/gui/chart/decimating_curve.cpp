#include "gui/chart/decimating_curve.h"

#include <QPainter>
#include <QPolygonF>

#include <qwt_painter.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gui/chart/aliased_polyline.h"
#include "gui/chart/chart_series_data.h"

namespace ergolux {

namespace {

// Where the series' points fall on the x axis, in whole pixels as Qwt rounds them (halves away
// from zero) where the painter aligns to pixels, in device units otherwise.
struct ColumnMap {
    const TChartSeriesData& data;
    const QwtScaleMap& xMap;
    bool align;

    double Pixel(std::size_t i) const {
        const double p = xMap.transform(data.XAt(i));
        return align ? std::round(p) : p;
    }
    long long Column(std::size_t i) const { return static_cast<long long>(std::floor(Pixel(i))); }
    // First index in (i, end] whose column differs from i's (end when none), by galloping.
    std::size_t ColumnEnd(std::size_t i, std::size_t end) const {
        const long long c = Column(i);
        std::size_t lo = i;  // column c
        std::size_t step = 1;
        std::size_t hi = i + 1;
        while (hi < end && Column(hi) == c) {
            lo = hi;
            step *= 2;
            hi = i + step;
        }
        hi = std::min(hi, end);
        // Column(lo) == c, and hi is end or in a later column.
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (Column(mid) == c)
                lo = mid;
            else
                hi = mid;
        }
        return hi;
    }
};

// The points of [from, to] that matter for the canvas: those inside it and one beyond each edge.
bool VisibleRange(const TChartSeriesData& data, const QwtScaleMap& xMap, double leftPixel, double rightPixel, int from,
                  int to, std::size_t& first, std::size_t& last) {
    const double a = xMap.invTransform(leftPixel);
    const double b = xMap.invTransform(rightPixel);
    const std::size_t begin = static_cast<std::size_t>(from);
    const std::size_t end = static_cast<std::size_t>(to) + 1;
    const std::size_t l = data.LowerBound(std::min(a, b), begin, end);
    const std::size_t r = data.LowerBound(std::max(a, b), begin, end);
    first = l > begin ? l - 1 : begin;
    last = std::min(r, end - 1);
    return first <= last;
}

bool Decimates(const TChartSeriesData* data, const QwtScaleMap& xMap) {
    return data && data->Ascending() && !xMap.isInverting() && !xMap.transformation();
}

}  // namespace

TDecimatingCurve::TDecimatingCurve(const QString& title) : TDecimatingCurve(QwtText(title)) {}

TDecimatingCurve::TDecimatingCurve(const QwtText& title) : QwtPlotCurve(title) {
    QwtPainter::setPolylineSplitting(false);
}

void TDecimatingCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                 const QRectF& canvasRect, int from, int to) const {
    const auto* data = dynamic_cast<const TChartSeriesData*>(this->data());
    std::size_t first = 0, last = 0;
    if (!Decimates(data, xMap) ||
        !VisibleRange(*data, xMap, canvasRect.left() - 1, canvasRect.right() + 1, from, to, first, last)) {
        lastPolylineSize_ = to - from + 1;
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    // A few points per column are drawn as they are.
    if (static_cast<double>(last - first + 1) < 4 * canvasRect.width()) {
        lastPolylineSize_ = static_cast<int>(last - first + 1);
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, static_cast<int>(first), static_cast<int>(last));
        return;
    }

    const bool align = QwtPainter::roundingAlignment(painter);
    const ColumnMap columns{*data, xMap, align};
    auto y = [&](double value) {
        const double p = yMap.transform(value);
        return align ? std::round(p) : p;
    };
    auto paint = [painter](const QPolygonF& polyline) {
        // The columns' tall vertical runs are most of the cost when Qt paints them pixel by pixel.
        if (TAliasedPolyline::Applies(*painter))
            TAliasedPolyline::Draw(*painter, polyline.constData(), polyline.size());
        else
            QwtPainter::drawPolyline(painter, polyline);
    };
    if (columnMeans_) {
        QColor band = pen().color();
        band.setAlpha(BandAlpha);
        // Rows a pixel beyond the canvas are as good as any farther ones.
        auto row = [&](double value) {
            return std::clamp(y(value), canvasRect.top() - 1.0, canvasRect.bottom() + 1.0);
        };
        QPolygonF means;
        means.reserve(static_cast<int>(canvasRect.width()) + 4);
        for (std::size_t i = first; i <= last;) {
            const std::size_t end = columns.ColumnEnd(i, last + 1);
            const double px = columns.Pixel(i);
            double low = 0.0, high = 0.0;
            data->YRange(i, end, low, high);
            const double top = row(high), bottom = row(low);
            painter->fillRect(QRectF(px, std::min(top, bottom), 1.0, std::abs(bottom - top) + 1.0), band);
            means << QPointF(px, row(data->YSum(i, end) / static_cast<double>(end - i)));
            i = end;
        }
        lastPolylineSize_ = means.size();
        paint(means);
        return;
    }
    QPolygonF line;
    line.reserve(static_cast<int>(4 * canvasRect.width()) + 16);
    auto add = [&line](double px, double py) {
        const QPointF p(px, py);
        if (line.isEmpty() || line.last() != p) line << p;
    };
    for (std::size_t i = first; i <= last;) {
        const std::size_t end = columns.ColumnEnd(i, last + 1);
        const std::size_t k = end - 1;  // the column's last point
        const double px = columns.Pixel(i);
        add(px, y(data->YAt(i)));
        if (k > i) {
            // The extremes of the points before the column's last one, in either order: the
            // column's segments are vertical, and the way on to the last point covers the rest.
            // The line's very end is special: a line leaves its end pixel unpainted, so there
            // the points on the end's pixel that lead up to the end must not count either.
            std::size_t before = k;
            if (end == last + 1) {
                const double endRow = y(data->YAt(k));
                constexpr std::size_t kBlock = 256;  // read backwards a block at a time
                double values[kBlock];
                while (before > i) {
                    const std::size_t n = std::min(kBlock, before - i);
                    data->YValues(before - n, n, values);
                    std::size_t j = n;
                    while (j > 0 && y(values[j - 1]) == endRow) --j;
                    before -= n - j;
                    if (j > 0) break;
                }
            }
            if (before > i) {
                double low = 0.0, high = 0.0;
                data->YRange(i, before, low, high);
                // The extreme nearer to the first point first: the same pixels with the least
                // drawn twice (the column's span is most of a redraw's cost).
                const double yFirst = y(data->YAt(i)), yHigh = y(high), yLow = y(low);
                const double yLast = y(data->YAt(k));
                const bool highFirst = std::abs(yFirst - yHigh) + std::abs(yLow - yLast) <=
                                       std::abs(yFirst - yLow) + std::abs(yHigh - yLast);
                add(px, highFirst ? yHigh : yLow);
                add(px, highFirst ? yLow : yHigh);
            }
            add(align ? px : columns.Pixel(k), y(data->YAt(k)));
        }
        i = end;
    }
    lastPolylineSize_ = line.size();
    paint(line);
}

void TDecimatingCurve::drawSymbols(QPainter* painter, const QwtSymbol& symbol, const QwtScaleMap& xMap,
                                   const QwtScaleMap& yMap, const QRectF& canvasRect, int from, int to) const {
    const auto* data = dynamic_cast<const TChartSeriesData*>(this->data());
    const bool align = QwtPainter::roundingAlignment(painter);
    // Symbols whose centre lies on the canvas, one per pixel, as the full curve's filter keeps them.
    const QRect pixels = canvasRect.toAlignedRect();
    std::size_t first = 0, last = 0;
    if (!align || !testPaintAttribute(FilterPoints) || !Decimates(data, xMap) ||
        !VisibleRange(*data, xMap, pixels.left() - 1, pixels.right() + 1, from, to, first, last) ||
        static_cast<double>(last - first + 1) < 4 * canvasRect.width()) {
        QwtPlotCurve::drawSymbols(painter, symbol, xMap, yMap, canvasRect, from, to);
        return;
    }

    const int height = pixels.height();
    std::vector<std::uint64_t> occupied(static_cast<std::size_t>(height) / 64 + 1, 0);
    long long column = 0;
    bool inColumn = false;
    QPolygonF points;
    constexpr std::size_t kBlock = 4096;
    double ys[kBlock];
    for (std::size_t b = first; b <= last; b += kBlock) {
        const std::size_t n = std::min(kBlock, last + 1 - b);
        data->YValues(b, n, ys);
        for (std::size_t j = 0; j < n; ++j) {
            const double px = std::round(xMap.transform(data->XAt(b + j)));
            const double py = std::round(yMap.transform(ys[j]));
            const long long x = static_cast<long long>(px);
            const long long row = static_cast<long long>(py) - pixels.top();
            if (x < pixels.left() || x >= pixels.left() + pixels.width() || row < 0 || row >= height) continue;
            if (!inColumn || x != column) {
                std::fill(occupied.begin(), occupied.end(), 0);
                column = x;
                inColumn = true;
            }
            std::uint64_t& word = occupied[static_cast<std::size_t>(row) / 64];
            const std::uint64_t bit = std::uint64_t{1} << (row % 64);
            if (word & bit) continue;
            word |= bit;
            points << QPointF(px, py);
        }
    }
    constexpr int kChunk = 500;
    for (int i = 0; i < points.size(); i += kChunk)
        symbol.drawSymbols(painter, points.mid(i, std::min(kChunk, points.size() - i)));
}

}  // namespace ergolux
