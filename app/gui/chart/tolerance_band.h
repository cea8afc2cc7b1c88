#pragma once
// The specified values drawn on the main chart: the specified energy as a yellow line across the
// chart, and the energy tolerance around it as a band (green while the statistic range passes its
// verdict, red when it fails; up to the top of the chart for a tolerance "at least"), drawn over
// the curves so that a dense measurement does not hide it. It takes no
// part in the axes' automatic ranges: the chart is scaled by the pulses alone.

#include <qwt_plot_item.h>

namespace ergolux {

class TToleranceBand : public QwtPlotItem {
public:
    static constexpr int Rtti = QwtPlotItem::Rtti_PlotUserItem + 23;

    TToleranceBand();
    int rtti() const override { return Rtti; }

    // The specified energy and the band's limits (y values of the chart; highest may be
    // infinite), and whether the range failed. Hidden while specified is 0 or below. True when
    // anything changed (the chart needs a replot).
    bool SetBand(double specified, double lowest, double highest, bool failed);
    void ClearBand();

    double Specified() const { return specified_; }
    double Lowest() const { return lowest_; }
    double Highest() const { return highest_; }
    bool Failed() const { return failed_; }

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

private:
    double specified_ = 0.0;
    double lowest_ = 0.0;
    double highest_ = 0.0;
    bool failed_ = false;
};

}  // namespace ergolux
