#pragma once
// A curve for series of millions of points whose x values ascend (pulse numbers, times). It draws
// the same pixels as the full curve at a cost that grows with the chart's width, not with the
// series' length:
//
//  - Lines: for each pixel column of the visible range it draws the column's first point, its
//    lowest and highest point and its last point. On a raster device the points are rounded to
//    whole pixels, so all points of a column share one x and the full line's segments inside the
//    column are vertical: together they cover exactly the pixels from the lowest to the highest
//    point, which the four points cover too; the segments between columns are the full line's own.
//    The lowest and highest point of a column come from the series' envelope (TChartSeriesData::
//    YRange), so that a column of a hundred thousand pulses costs a few hundred reads.
//  - Symbols: one symbol per occupied pixel, as the full curve's duplicate filter leaves them.
//
// The thinned line is painted by TAliasedPolyline where Qt's rules for its pen allow (the same
// pixels, without Qt's cost per pixel of the columns' tall vertical runs).
//
// A curve of a statistic that scatters from point to point (the deviation per block) can be drawn
// by column means instead: where a column holds many points, their range is drawn as a translucent
// band (the same per-column envelope) and the line runs through the mean of each column's points.
// With hundreds of blocks per column the envelope of such a curve fills nearly its whole axis, and
// an opaque line through it is a solid band that hides the curves below and any trend.
//
// The columns' points are found by bisection in x. Series that are not TChartSeriesData, whose x
// values do not ascend, or that have few points per column are drawn as QwtPlotCurve draws them.
//
// Qwt splits every polyline into pieces of a few points on raster devices (a workaround for old
// Qt versions); a line leaves its end pixel unpainted, so the pixels at the pieces' ends depend
// on where the pieces end, which depends on the points drawn: no thinned line could match such a
// line. Creating a decimating curve therefore switches the splitting off for the program
// (QwtPainter::setPolylineSplitting(false)); full and thinned lines are then the same pixels.
// For the same reason the line's last column leaves out the points on the end's own pixel.

#include <qwt_plot_curve.h>

namespace ergolux {

class TDecimatingCurve : public QwtPlotCurve {
public:
    explicit TDecimatingCurve(const QString& title = QString());
    explicit TDecimatingCurve(const QwtText& title);

    // Points drawn by the last drawLines (for tests and benchmarks).
    int LastPolylineSize() const { return lastPolylineSize_; }
    // Many points per pixel column are drawn as a band of their range and a line through their
    // mean (see above).
    void SetColumnMeans(bool on) { columnMeans_ = on; }
    bool ColumnMeans() const { return columnMeans_; }
    // The band's opacity (of 255).
    static constexpr int BandAlpha = 60;

protected:
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const override;
    void drawSymbols(QPainter* painter, const QwtSymbol& symbol, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                     const QRectF& canvasRect, int from, int to) const override;

private:
    mutable int lastPolylineSize_ = 0;
    bool columnMeans_ = false;
};

}  // namespace ergolux
