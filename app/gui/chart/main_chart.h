#pragma once
// The chart area of the main window (pnlChart): the chart tool bar above the chart fChart.
//
// The chart draws the energies of the main measurement (red) and, on request, of the other open
// measurements (in their colours from the colour table) over the pulse number or the time since
// the first pulse, as lines and/or points, with a moving or block average per series and the
// relative standard deviation per block of the main series on the right axis. Under the chart a
// checkable legend names the series (shown only with comparison series and the ShowLegend
// setting). Two cursors mark the statistic range; a dragged rectangle zooms, one dragged towards
// the top left undoes the zoom; the right mouse button moves the visible range; the mouse wheel
// does nothing except over the left axis, which it scrolls.
//
//   TChartOptions o;  o.average = true;
//   chart.RebuildChart(o);           // every series anew (and the measurements' SeriesColor)
//   chart.RefreshHauptMessung();      // later: only what arrived since, then one redraw
//
// Every series reads the measurements' arrays when it is drawn (never a copy, never an old
// pointer); RefreshHauptMessung reads only the pulses added since the last refresh. What a series
// derives from a pass over every pulse (envelopes, block values, running sums) is kept from one
// rebuild to the next for the measurements still open, so that a rebuild, a switch of the x axis
// and back, or the curves switched off and on cost time in proportion to the chart's width. The
// average and deviation curves of a long measurement are computed a slice at a time between the
// window's other work, and drawn as they grow. Main thread only. The measurements must outlive
// their series: ClearSeries (or a rebuild) before a measurement is freed.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

class QToolBar;
class QwtLegend;
class QwtPlotPanner;

namespace ergolux {

class TChartCursors;
class TChartSeriesData;
class TChartZoom;
class TDecimatingCurve;
class TErgoluxModel;
class TErgoluxPlot;
class TEnergy;
class TMeasurementSeriesData;

// What the chart shows; the window fills it from its commands and settings.
struct TChartOptions {
    bool timeBased = false;      // x: time since the first pulse instead of the pulse number
    bool line = true;            // "Line"
    bool points = false;         // "Points"
    bool average = false;        // "Moving average"
    bool stdDev = false;         // "Standard deviation"
    bool showAll = false;        // "Show all/selected": the other measurements for comparison
    bool showLegend = false;     // setting ShowLegend (with comparison series only)
    bool movingAverage = false;  // the options' switch: a moving average instead of block averages
    int averageRange = 100;      // setting "Average Range"
    int stdDevRange = 100;       // setting "StdDev Average Range" (at least 2)
};

class TMainChart : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* UnnamedTitle = "unnamed";

    explicit TMainChart(QWidget* parent = nullptr);
    ~TMainChart() override;

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // Puts the chart's tool bar above the chart.
    void SetToolBar(QToolBar* toolBar);

    // Builds every series anew from the model's measurements with these options, colours the
    // comparison series from the colour table and writes every measurement's SeriesColor (white
    // for those not shown). Redraws.
    void RebuildChart(const TChartOptions& options);
    const TChartOptions& Options() const { return options_; }
    // Takes the pulses every series received since the last refresh (only those) and redraws.
    void RefreshHauptMessung();
    // Removes every series (the compact mode shows no chart; measurements are about to go).
    void ClearSeries();
    // Every axis scales to the data again (also ends a zoom).
    void SetAutoScale();
    // Redraws the chart; inside a TDeferredReplot, once at its end.
    void Replot();

    // Gathers the redraws asked for while it lives into one at its end (a display cycle moves the
    // series, the visible range and the cursors, and draws once).
    class TDeferredReplot {
    public:
        explicit TDeferredReplot(TMainChart& chart) : chart_(chart) { ++chart_.deferred_; }
        ~TDeferredReplot();
        TDeferredReplot(const TDeferredReplot&) = delete;
        TDeferredReplot& operator=(const TDeferredReplot&) = delete;

    private:
        TMainChart& chart_;
    };

    // The main measurement's series (null without one) and the measurement it shows.
    TMeasurementSeriesData* MainSeries() const { return mainData_; }
    const TEnergy* MainMeasurement() const;
    // The series of the x axis' mode the chart shows.
    bool TimeBased() const { return options_.timeBased; }
    // The title of a measurement's series: its file name without folder, or "unnamed".
    static QString Title(const TEnergy& measurement);

    // --- cursors, axes, zoom ------------------------------------------------------------------
    TChartCursors& Cursors() const { return *cursors_; }
    // Zooms every shown axis about its centre: 110 per cent zooms in, 90 per cent out.
    void ZoomBy(double percent);
    // The moving zoom: the bottom axis stops scaling automatically while it is on.
    void SetMovingZoom(bool on);
    bool MovingZoom() const { return movingZoom_; }
    // Moves the bottom axis' range so that the newest point of the main series stands at its right
    // edge, keeping the width the range had when its maximum was oldMaximum (nothing without
    // points).
    void ShifteAktuellesFenster(double oldMaximum);
    // Fixes an axis' range (both ends), readable at once through AxisMinimum/AxisMaximum.
    void SetAxisRange(int axis, double minimum, double maximum);
    double AxisMinimum(int axis) const;
    double AxisMaximum(int axis) const;

    TErgoluxPlot* fChart = nullptr;
    QToolBar* fToolBarMessung = nullptr;

    // For tests and the benchmarks: the curves in the chart's order (comparison series, then
    // the main series), the main curve, the average curves and the standard-deviation curve.
    const std::vector<TDecimatingCurve*>& LineCurves() const { return lineCurves_; }
    TDecimatingCurve* MainCurve() const { return mainCurve_; }
    const std::vector<TDecimatingCurve*>& AverageCurves() const { return averageCurves_; }
    TDecimatingCurve* StdDevCurve() const { return stdDevCurve_; }
    QwtLegend* Legend() const { return legend_; }
    // Bytes the chart holds for its series besides the measurements' arrays.
    std::size_t SeriesBytes() const;
    // Some curve is still being computed (a slice at a time, from the event loop).
    bool SeriesPending() const;
    // Source points a derived curve takes per slice, and how long the slices taken at one time
    // may last together.
    static constexpr std::size_t SlicePoints = 250000;
    static constexpr qint64 SlicesMs = 20;

Q_SIGNALS:
    // An axis was clicked: the view options are wanted.
    void AxisClicked(int axis);
    // The user dragged a cursor (TChartCursors::Changed).
    void CursorChange(int cursor, int index, double x, double y);
    // The right mouse button went down / up on the chart (it moves the visible range).
    void RightButtonPressed();
    void RightButtonReleased();
    // A zoom was undone (every axis scales automatically again).
    void ZoomUndone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTimeAxis(bool timeBased);
    void clearCurves();
    TDecimatingCurve* addLine(TEnergy& measurement, const QColor& colour, bool main);
    void addAverage(TDecimatingCurve* line, int position);
    void addStdDev();
    // The kept series of a key, made by make when there is none.
    enum class SeriesKind { Line, BlockMean, MovingAverage, RelativeStdDev };
    using SeriesKey = std::tuple<const TEnergy*, bool, SeriesKind, std::size_t>;
    template <typename Make>
    std::shared_ptr<TChartSeriesData> keptSeries(const SeriesKey& key, Make&& make);
    void forgetSeries(bool all);
    void continueSlices();
    void showLegend(bool on);
    void zoomTo(const QRect& canvasRectangle);
    void undoZoom();
    void scrollLeftAxis(int steps);

    TErgoluxModel* model_ = nullptr;
    TChartOptions options_;
    TChartCursors* cursors_ = nullptr;
    TChartZoom* zoom_ = nullptr;
    QwtPlotPanner* panner_ = nullptr;
    QwtLegend* legend_ = nullptr;
    bool movingZoom_ = false;
    int deferred_ = 0;
    bool replotPending_ = false;

    std::vector<TDecimatingCurve*> lineCurves_;
    std::vector<TDecimatingCurve*> averageCurves_;
    // Averages in the order of lineCurves_ (refreshed after their sources).
    std::vector<TChartSeriesData*> averageData_;
    TDecimatingCurve* mainCurve_ = nullptr;
    TMeasurementSeriesData* mainData_ = nullptr;
    TDecimatingCurve* stdDevCurve_ = nullptr;
    TChartSeriesData* stdDevData_ = nullptr;
    // The series kept between rebuilds, by measurement, x mode, kind and range.
    std::map<SeriesKey, std::shared_ptr<TChartSeriesData>> kept_;
    QTimer slices_;
    QElapsedTimer sliceClock_;  // since the last drawing of growing curves
    static constexpr qint64 SliceRedrawMs = 250;
};

}  // namespace ergolux
