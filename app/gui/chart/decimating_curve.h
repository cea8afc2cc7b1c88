#pragma once
// A line curve for series of millions of points whose x values ascend (pulse numbers, times):
// it draws, for each pixel column of the visible range, the first, the lowest, the highest and the
// last point that fall into it, in their order. That line covers exactly the pixels the full line
// covers, at a cost that grows with the chart's width instead of the series' length. The visible
// range is found by binary search in x. Other styles than Lines are drawn as QwtPlotCurve draws
// them.

#include <qwt_plot_curve.h>

namespace ergolux {

class TDecimatingCurve : public QwtPlotCurve {
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    void drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& canvasRect,
                   int from, int to) const override;
};

}  // namespace ergolux
