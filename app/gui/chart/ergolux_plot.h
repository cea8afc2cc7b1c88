#pragma once
// The chart widget of the main window (and of anything drawn like it): a QwtPlot whose axes can
// scale automatically at one end and stay fixed at the other, as the view-options dialog sets
// them. Qwt itself knows only "automatic" or "fixed" per axis.
//
//   plot->SetAutomaticMaximum(QwtPlot::yLeft, false);
//   plot->SetMaximum(QwtPlot::yLeft, 250);   // the minimum still follows the data
//   plot->replot();
//
// An axis range set directly with QwtPlot::setAxisScale (zooming) simply fixes both ends.
// The x axis of the time-based mode counts days since the first pulse; IsDateTime tells the
// dialogs that an axis shows such times.
//
// Each axis gets as many major ticks as Qwt's default allows (MaxMajorTicks), fewer where the
// labels would touch at the axis' length: "2 000 000" and "4 000 000" side by side read as one
// number when the thousands separator is a space. The count is chosen anew at every replot and
// every change of the layout (a resized window).

#include <QSizeF>

#include <qwt_interval.h>
#include <qwt_plot.h>

#include <array>
#include <functional>

namespace ergolux {

class TErgoluxPlot : public QwtPlot {
    Q_OBJECT
public:
    // Qwt's default maximum of major steps per axis: what an axis shows while its labels fit.
    static constexpr int MaxMajorTicks = 8;

    explicit TErgoluxPlot(QWidget* parent = nullptr);

    bool AutomaticMinimum(int axis) const;
    bool AutomaticMaximum(int axis) const;
    void SetAutomaticMinimum(int axis, bool on);
    void SetAutomaticMaximum(int axis, bool on);
    void SetAutomatic(int axis, bool on);

    // The range the axis shows (after the last replot).
    double Minimum(int axis) const;
    double Maximum(int axis) const;
    // Fixes one end of the axis. While that end is automatic the value is overwritten by the
    // next automatic scaling, as the value of an automatic end always is.
    void SetMinimum(int axis, double value);
    void SetMaximum(int axis, double value);

    // The axis shows times (days since the first pulse) rather than numbers.
    bool IsDateTime(int axis) const;
    void SetDateTime(int axis, bool on);

    // The range the visible, auto-scaling items need on the axis; invalid when there are none.
    QwtInterval DataInterval(int axis) const;

    // The chart drawn elsewhere (a picture, a printed page) lays its axes out at that size, not
    // the screen's: while this object lives, each axis has the most major ticks whose labels
    // keep clear there. The size is in this widget's pixels (a picture's size scaled by the
    // chart's resolution over the picture's, as QwtPlotRenderer lays it out). Afterwards the
    // chart on screen has its own counts back.
    class TDrawingTicks {
    public:
        TDrawingTicks(TErgoluxPlot& plot, const QSizeF& size);
        ~TDrawingTicks();
        TDrawingTicks(const TDrawingTicks&) = delete;
        TDrawingTicks& operator=(const TDrawingTicks&) = delete;

    private:
        TErgoluxPlot& plot_;
        std::array<int, QwtPlot::axisCnt> counts_{};
    };

public Q_SLOTS:
    void replot() override;

protected:
    void updateLayout() override;

private:
    struct AxisState {
        bool partial = false;  // one end automatic, the other fixed
        bool autoMinimum = true;
        bool autoMaximum = true;
        double minimum = 0.0;
        double maximum = 0.0;
        QwtInterval applied;  // what replot last set for a partial axis
        bool dateTime = false;
    };
    void setFlags(int axis, bool autoMinimum, bool autoMaximum);
    void applyPartial(int axis);
    using AxisLengths = std::array<double, QwtPlot::axisCnt>;
    // Whether the labels of the axis' major ticks, drawn along that length of the axis, keep
    // clear of each other: along a horizontal axis by at least the width of a digit, along a
    // vertical one without overlapping.
    bool labelsKeepClear(int axis, double length);
    // The length of each enabled axis: as laid out on screen, or for a plot never shown (whose
    // scales get no resize events) as a picture of its size lays it out.
    AxisLengths axisLengths();
    // The length of each enabled axis in a picture of that size (in this widget's pixels).
    AxisLengths axisLengthsAt(const QSizeF& size);
    // Gives every axis the most major ticks (up to MaxMajorTicks, or up to its present count when
    // onlyFewer) whose labels keep clear at those lengths; true when a count changed.
    bool fitMajorTicks(const AxisLengths& lengths, bool onlyFewer);
    // Fits the ticks to the lengths layOut() measures, and again with the lengths of the new
    // labels until the counts hold; true when a count changed.
    bool settleMajorTicks(const std::function<AxisLengths()>& layOut);
    void setMaxMajorTicks(const std::array<int, QwtPlot::axisCnt>& counts);

    // What the last fit of an axis' ticks found: at that length, with that range shown and
    // those data, that count keeps the labels clear. The same question gets the same answer
    // without trying other counts again: trying them changes the axis' width, and the layout
    // that follows would fit again, for as long as the window is open.
    struct FitResult {
        double length = -1.0;
        int count = 0;
        QwtInterval shown;
        QwtInterval data;
    };
    bool sameFit(int axis, double length) const;

    std::array<AxisState, QwtPlot::axisCnt> axes_;
    std::array<FitResult, QwtPlot::axisCnt> fitted_;
    bool fitting_ = false;
    bool replotting_ = false;
};

}  // namespace ergolux
