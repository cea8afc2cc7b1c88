/*
 * Shows the main window's chart: a TErgoluxPlot with an optional toolbar above it, a rectangle
 * zoom, a right-button panner and cursors on the canvas. RebuildChart turns the model's
 * measurements into TDecimatingCurve objects (one line per measurement, plus optional averages and
 * the main measurement's relative deviation), each reading a series kept in kept_. That map is
 * keyed by measurement, x mode, kind and range, so series survive rebuilds and are refreshed
 * rather than recomputed. Averages and deviations that are still pending are advanced in time
 * slices by a zero-interval single-shot timer, which redraws the chart now and then. Every redraw
 * goes through Replot, which waits while deferred_ is above zero.
 */
#include "gui/chart/main_chart.h"

#include <QEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_panner.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <algorithm>
#include <filesystem>

#include "data/energy.h"
#include "gui/chart/axis_scale_draw.h"
#include "gui/chart/block_series_data.h"
#include "gui/chart/chart_cursors.h"
#include "gui/chart/chart_zoom.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/chart/moving_average_series_data.h"
#include "gui/chart/shared_series_data.h"
#include "gui/dialogs/form_tools.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

// The main measurement's line colour; kWhite is stored as the series colour of a measurement that
// is not drawn.
const QColor kMainColour(255, 0, 0);
const QColor kStdDevColour(0, 0, 0);
constexpr std::uint32_t kWhite = 0xFFFFFF;
// The axes this chart uses; xTop is never enabled, so loops over kAxes leave it alone.
constexpr int kAxes[] = {QwtPlot::xBottom, QwtPlot::yLeft, QwtPlot::yRight};

}  // namespace

TMainChart::TMainChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fChart = new TErgoluxPlot(this);
    fChart->setObjectName(QStringLiteral("fChart"));
    // Redraws happen only through Replot, so a TDeferredReplot can hold them back.
    fChart->setAutoReplot(false);
    // Qwt asks for room for every axis at full size; the window may be smaller than that.
    fChart->setMinimumSize(200, 150);
    fChart->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Energy [µJ]"));
    fChart->setAxisTitle(QwtPlot::yRight, QStringLiteral("Standard Deviation [%]"));
    fChart->setAxisScaleDraw(QwtPlot::yLeft, new TNumberScaleDraw(4));
    fChart->setAxisScaleDraw(QwtPlot::yRight, new TNumberScaleDraw(5));
    fChart->enableAxis(QwtPlot::yRight, false);
    // setTimeAxis returns early when the mode does not change, so the opposite value is set first
    // to force SetPulseOrTimeAxis to run for the pulse axis.
    options_.timeBased = true;  // so that the next line sets up the pulse axis
    setTimeAxis(false);
    for (int axis : kAxes) fChart->SetAutomatic(axis, true);
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(fChart->canvas())) {
        canvas->setFrameStyle(QFrame::NoFrame);
        canvas->setPalette(QColor(255, 255, 255));
    }
    fChart->plotLayout()->setCanvasMargin(0);
    fChart->plotLayout()->setAlignCanvasToScales(true);
    // Right margin of 10 pixels.
    fChart->setContentsMargins(0, 0, 10, 0);
    // The axis widgets' events come to eventFilter: the wheel on the left axis scrolls it, and a
    // left click on any axis emits AxisClicked.
    for (int axis : kAxes) fChart->axisWidget(axis)->installEventFilter(this);

    zoom_ = new TChartZoom(fChart->canvas());
    connect(zoom_, &TChartZoom::ZoomTo, this, &TMainChart::zoomTo);
    connect(zoom_, &TChartZoom::UndoZoom, this, &TMainChart::undoZoom);
    panner_ = new QwtPlotPanner(fChart->canvas());
    panner_->setMouseButton(Qt::RightButton);
    // After the zoom and the panner: the cursors and this chart see the mouse first.
    cursors_ = new TChartCursors(fChart);
    connect(cursors_, &TChartCursors::Changed, this, &TMainChart::CursorChange);
    fChart->canvas()->installEventFilter(this);
    layout->addWidget(fChart, 1);

    // A zero interval runs continueSlices once pending events are handled, so the window stays
    // responsive between slices.
    slices_.setSingleShot(true);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &TMainChart::continueSlices);
}

TMainChart::~TMainChart() {
    // The curves go while the series they read are still kept.
    slices_.stop();
    clearCurves();
}

void TMainChart::SetToolBar(QToolBar* toolBar) {
    fToolBarMessung = toolBar;
    // layout() is the QVBoxLayout made in the constructor; index 0 puts the toolbar above the
    // chart.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, toolBar);
}

// The file name without its directories, or UnnamedTitle for a measurement that has no file.
QString TMainChart::Title(const TEnergy& m) {
    const std::string& file = m.Information().FileName;
    return file.empty() ? QString::fromLatin1(UnnamedTitle)
                        : QString::fromStdString(std::filesystem::path(file).filename().string());
}

const TEnergy* TMainChart::MainMeasurement() const { return mainData_ ? &mainData_->Measurement() : nullptr; }

// Canvas events are passed on, except the wheel; the right-button signals do not consume the press
// or release, so the panner still receives them.
bool TMainChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fChart->canvas()) {
        switch (event->type()) {
            case QEvent::Wheel:
                return true;  // the wheel does nothing over the chart
            case QEvent::MouseButtonPress:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) Q_EMIT RightButtonPressed();
                break;
            case QEvent::MouseButtonRelease:
                if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) Q_EMIT RightButtonReleased();
                break;
            default:
                break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == fChart->axisWidget(QwtPlot::yLeft) && event->type() == QEvent::Wheel) {
        // One standard wheel notch is 120, so one step; smaller touchpad deltas divide to 0, which
        // scrollLeftAxis ignores.
        scrollLeftAxis(static_cast<QWheelEvent*>(event)->angleDelta().y() / 120);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int axis : kAxes) {
            if (watched == fChart->axisWidget(axis)) {
                Q_EMIT AxisClicked(axis);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Acts only on a change of mode.
void TMainChart::setTimeAxis(bool timeBased) {
    if (timeBased == options_.timeBased) return;
    options_.timeBased = timeBased;
    SetPulseOrTimeAxis(*fChart, timeBased);
}

void TMainChart::clearCurves() {
    // The cursors let go of the main series before the curves are deleted; detachItems with true
    // deletes the curves, so the raw pointers below are cleared with them. The kept series stay in
    // kept_.
    cursors_->SetSeries(nullptr);
    fChart->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    lineCurves_.clear();
    averageCurves_.clear();
    averageData_.clear();
    mainCurve_ = nullptr;
    mainData_ = nullptr;
    stdDevCurve_ = nullptr;
    stdDevData_ = nullptr;
}

template <typename Make>
std::shared_ptr<TChartSeriesData> TMainChart::keptSeries(const SeriesKey& key, Make&& make) {
    auto it = kept_.find(key);
    if (it != kept_.end()) {
        it->second->Refresh();  // the pulses since it was last shown
        return it->second;
    }
    return kept_.emplace(key, make()).first->second;
}

// With all set, open stays empty and every series is dropped. Otherwise a series stays while its
// measurement is open, and a derived one only while it matches the current options: with
// averageRange 100 and block means, a BlockMean of n 100 stays, while a BlockMean of n 50 and any
// MovingAverage go.
void TMainChart::forgetSeries(bool all) {
    std::vector<const TEnergy*> open;
    for (int j = 0; !all && model_ && j < model_->MeasurementCount(); ++j) open.push_back(model_->Measurement(j));
    const std::size_t averageRange = static_cast<std::size_t>(options_.averageRange);
    const std::size_t stdDevRange = static_cast<std::size_t>(options_.stdDevRange);
    for (auto it = kept_.begin(); it != kept_.end();) {
        const auto& [m, timeBased, kind, n] = it->first;
        bool keep = std::find(open.begin(), open.end(), m) != open.end();
        // Derived series of other settings are not wanted again soon.
        if (kind == SeriesKind::BlockMean) keep &= !options_.movingAverage && n == averageRange;
        if (kind == SeriesKind::MovingAverage) keep &= options_.movingAverage && n == averageRange;
        if (kind == SeriesKind::RelativeStdDev) keep &= n == stdDevRange;
        it = keep ? std::next(it) : kept_.erase(it);
    }
}

// Adds a measurement's line with its series kept under the Line kind with n 0. The static_cast
// relies on Line keys always holding a TMeasurementSeriesData.
TDecimatingCurve* TMainChart::addLine(TEnergy& m, const QColor& colour, bool main) {
    auto* curve = new TDecimatingCurve(Title(m));
    const bool timeBased = options_.timeBased;
    const auto kept = keptSeries({&m, timeBased, SeriesKind::Line, 0}, [&] {
        // The other x mode's series, where kept, lends its envelope of the energies.
        const auto other = kept_.find({&m, !timeBased, SeriesKind::Line, 0});
        if (other != kept_.end())
            return std::make_shared<TMeasurementSeriesData>(
                static_cast<const TMeasurementSeriesData&>(*other->second), timeBased);
        return std::make_shared<TMeasurementSeriesData>(m, timeBased);
    });
    auto* seriesData = static_cast<TMeasurementSeriesData*>(kept.get());
    curve->setData(new TSharedSeriesData(kept));
    curve->setPen(colour, 1.0);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->setStyle(options_.line ? QwtPlotCurve::Lines : QwtPlotCurve::NoCurve);
    if (options_.points) curve->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(colour), QPen(colour), QSize(2, 2)));
    curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    // A series neither drawn as a line nor as points stays as the source of its average.
    curve->setVisible(options_.line || options_.points);
    curve->setZ(main ? 20.0 : 10.0);
    curve->attach(fChart);
    lineCurves_.push_back(curve);
    if (main) {
        mainCurve_ = curve;
        mainData_ = seriesData;
    }
    return curve;
}

// The source series is read back through the line curve, so the average's key names the same
// measurement and x mode as its line. position picks the colour and places this curve at the same
// index in averageCurves_ as its line has in lineCurves_, which the legend handler relies on.
void TMainChart::addAverage(TDecimatingCurve* line, int position) {
    const auto& source = static_cast<const TMeasurementSeriesData&>(
        static_cast<const TSharedSeriesData&>(*line->data()).Series());
    // At least 1, matching the clamp in RebuildChart, so the key agrees with the one forgetSeries
    // compares.
    const auto n = static_cast<std::size_t>(std::max(options_.averageRange, 1));
    const bool moving = options_.movingAverage;
    const SeriesKey key{&source.Measurement(), source.TimeBased(),
                        moving ? SeriesKind::MovingAverage : SeriesKind::BlockMean, n};
    const auto kept = keptSeries(key, [&]() -> std::shared_ptr<TChartSeriesData> {
        if (moving) return std::make_shared<TMovingAverageSeriesData>(source, n, SlicePoints);
        return std::make_shared<TBlockSeriesData>(source, TBlockSeriesData::Kind::Mean, n, SlicePoints);
    });
    TChartSeriesData* seriesData = kept.get();
    auto* curve = new TDecimatingCurve(line->title());
    curve->setData(new TSharedSeriesData(kept));
    curve->setPen(FormTools().SeriesColour(TFormTools::AverageColourOffset + position), 1.0);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    curve->setItemAttribute(QwtPlotItem::Legend, false);
    curve->setZ(30.0);
    curve->attach(fChart);
    averageCurves_.push_back(curve);
    averageData_.push_back(seriesData);
}

void TMainChart::addStdDev() {
    // At least 2 points per block, as RebuildChart clamps it.
    const auto n = static_cast<std::size_t>(std::max(options_.stdDevRange, 2));
    // Needs mainData_, which only addLine for the main measurement sets.
    const TMeasurementSeriesData& source = *mainData_;
    const auto kept =
        keptSeries({&source.Measurement(), source.TimeBased(), SeriesKind::RelativeStdDev, n}, [&] {
            return std::make_shared<TBlockSeriesData>(source, TBlockSeriesData::Kind::RelativeStdDev, n, SlicePoints);
        });
    stdDevData_ = kept.get();
    stdDevCurve_ = new TDecimatingCurve(QStringLiteral("Standard deviation"));
    stdDevCurve_->setData(new TSharedSeriesData(kept));
    // The deviation of a block scatters from block to block: with many blocks per pixel column
    // their envelope would be a solid black band over the energies.
    stdDevCurve_->SetColumnMeans(true);
    stdDevCurve_->setPen(kStdDevColour, 1.0);
    stdDevCurve_->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    stdDevCurve_->setItemAttribute(QwtPlotItem::Legend, false);
    stdDevCurve_->setYAxis(QwtPlot::yRight);
    stdDevCurve_->setZ(40.0);
    stdDevCurve_->attach(fChart);
}

// The order matters: curves go before forgetSeries drops their series, the options are clamped
// before forgetSeries compares ranges with them, and lines are added before the averages and
// deviation that read them.
void TMainChart::RebuildChart(const TChartOptions& options) {
    clearCurves();
    setTimeAxis(options.timeBased);
    options_ = options;
    options_.stdDevRange = std::max(options_.stdDevRange, 2);
    options_.averageRange = std::max(options_.averageRange, 1);
    // Nothing is kept of measurements that were closed.
    forgetSeries(false);

    TEnergy* main = model_ ? model_->MainMeasurement() : nullptr;
    const int count = model_ ? model_->MeasurementCount() : 0;
    bool legend = false;
    // With fewer than two measurements only the main one is drawn. Without showAll the others get
    // no curve and kWhite as their colour.
    for (int j = 0; j < count && count >= 2; ++j) {
        TEnergy* m = model_->Measurement(j);
        if (m == main) continue;
        if (!options_.showAll) {
            m->Information().SeriesColor = kWhite;
            continue;
        }
        // The legend is shown only when another measurement is drawn and the options ask for it.
        legend = options_.showLegend;
        const QColor colour = FormTools().SeriesColour(j);
        addLine(*m, colour, false);
        m->Information().SeriesColor = TFormTools::ToStored(colour);
    }
    if (main) {
        addLine(*main, kMainColour, true);
        main->Information().SeriesColor = TFormTools::ToStored(kMainColour);
    }
    cursors_->SetSeries(mainData_);
    // Iterates over all line curves in order, so averageCurves_[p] belongs to lineCurves_[p].
    if (options_.average)
        for (std::size_t p = 0; p < lineCurves_.size(); ++p) addAverage(lineCurves_[p], static_cast<int>(p));
    if (mainData_ && options_.stdDev) {
        addStdDev();
        fChart->setAxisTitle(QwtPlot::yRight,
                             QStringLiteral("Standard Deviation [%] (Range: %1)").arg(options_.stdDevRange));
        fChart->enableAxis(QwtPlot::yRight, true);
    } else {
        fChart->enableAxis(QwtPlot::yRight, false);
    }
    showLegend(legend);
    // sliceClock_ restarts, so the first redraw of growing series comes SliceRedrawMs after this
    // one.
    if (SeriesPending()) slices_.start();
    sliceClock_.start();
    Replot();
}

// Brings every shown series up to the measurement's newest pulses, then resumes slicing if derived
// series still have work.
void TMainChart::RefreshHauptMessung() {
    for (TDecimatingCurve* curve : lineCurves_) static_cast<TChartSeriesData*>(curve->data())->Refresh();
    for (TChartSeriesData* seriesData : averageData_) seriesData->Refresh();
    if (stdDevData_) stdDevData_->Refresh();
    if (SeriesPending()) slices_.start();
    Replot();
}

// Only averages and the deviation are computed in slices; line series never count as pending.
bool TMainChart::SeriesPending() const {
    if (stdDevData_ && stdDevData_->Pending()) return true;
    return std::any_of(averageData_.begin(), averageData_.end(), [](const TChartSeriesData* d) { return d->Pending(); });
}

// Advances the pending series for at most about SlicesMs, redraws when all are done or
// SliceRedrawMs have passed since the last redraw, and schedules the next slice while work
// remains.
void TMainChart::continueSlices() {
    QElapsedTimer clock;
    clock.start();
    bool more = true;
    while (more && clock.elapsed() < SlicesMs) {
        for (TChartSeriesData* seriesData : averageData_)
            if (seriesData->Pending()) seriesData->Refresh();
        if (stdDevData_ && stdDevData_->Pending()) stdDevData_->Refresh();
        more = SeriesPending();
    }
    // The growing curves are drawn now and then, and once complete.
    if (!more || sliceClock_.elapsed() >= SliceRedrawMs) {
        sliceClock_.start();
        Replot();
    }
    if (more) slices_.start();
}

void TMainChart::ClearSeries() {
    clearCurves();
    forgetSeries(true);
    showLegend(false);
    Replot();
}

// With the moving zoom the chart is first replotted with an automatic x range over all data;
// SetAutomatic(false) then fixes both ends at that range.
void TMainChart::SetAutoScale() {
    for (int axis : kAxes) fChart->SetAutomatic(axis, true);
    if (movingZoom_) {
        // The moving zoom keeps the bottom axis in its hands: from the whole data on.
        fChart->replot();
        fChart->SetAutomatic(QwtPlot::xBottom, false);
    }
}

// While deferred_ is above zero the request is only noted; the last TDeferredReplot to end carries
// it out.
void TMainChart::Replot() {
    if (deferred_ > 0) {
        replotPending_ = true;
        return;
    }
    replotPending_ = false;
    fChart->replot();
}

TMainChart::TDeferredReplot::~TDeferredReplot() {
    // Only the outermost deferral redraws, and only when a redraw was asked for. Exceptions are
    // swallowed because they must not leave a destructor.
    if (--chart_.deferred_ > 0 || !chart_.replotPending_) return;
    try {
        chart_.Replot();
    } catch (...) {
        // A redraw that fails shows the old picture; the next one tries again.
    }
}

// insertLegend(nullptr) takes the legend off the plot, and legend_ is forgotten so the next call
// creates a new one.
void TMainChart::showLegend(bool on) {
    if (!on) {
        if (legend_) fChart->insertLegend(nullptr);
        legend_ = nullptr;
        return;
    }
    if (!legend_) {
        legend_ = new QwtLegend;
        legend_->setObjectName(QStringLiteral("fChartLegend"));
        legend_->setDefaultItemMode(QwtLegendData::Checkable);
        fChart->insertLegend(legend_, QwtPlot::BottomLegend);
        // Only line curves' labels act: hiding a line hides its average, and the main line's label
        // also hides the deviation. A line drawn neither as line nor as points stays hidden when
        // checked.
        connect(legend_, &QwtLegend::checked, this, [this](const QVariant& info, bool checked, int) {
            QwtPlotItem* item = fChart->infoToItem(info);
            const auto it = std::find(lineCurves_.begin(), lineCurves_.end(), item);
            if (it == lineCurves_.end()) return;
            (*it)->setVisible(checked && (options_.line || options_.points));
            const auto p = static_cast<std::size_t>(it - lineCurves_.begin());
            if (p < averageCurves_.size()) averageCurves_[p]->setVisible(checked);
            if (*it == mainCurve_ && stdDevCurve_) stdDevCurve_->setVisible(checked);
            Replot();
        });
    }
    fChart->updateLegend();
    // The curves were just rebuilt visible, so every label starts checked.
    for (TDecimatingCurve* curve : lineCurves_)
        if (auto* label = qobject_cast<QwtLegendLabel*>(legend_->legendWidget(fChart->itemToInfo(curve))))
            label->setChecked(true);
}

double TMainChart::AxisMinimum(int axis) const { return fChart->Minimum(axis); }
double TMainChart::AxisMaximum(int axis) const { return fChart->Maximum(axis); }

// Scales each enabled axis about its centre: lo 0, hi 100 and percent 200 give a half width of
// 50·100/200 = 25, so 25 to 75; percent 50 gives −50 to 150.
void TMainChart::ZoomBy(double percent) {
    if (percent <= 0.0) return;
    for (int axis : kAxes) {
        if (!fChart->axisEnabled(axis)) continue;
        const double lo = AxisMinimum(axis), hi = AxisMaximum(axis);
        const double centre = (lo + hi) / 2.0;
        const double half = (hi - lo) / 2.0 * 100.0 / percent;
        SetAxisRange(axis, centre - half, centre + half);
    }
    Replot();
}

// Converts the dragged pixel rectangle to axis values; min and max make the order of the ends
// irrelevant.
void TMainChart::zoomTo(const QRect& r) {
    const double x1 = fChart->invTransform(QwtPlot::xBottom, r.left());
    const double x2 = fChart->invTransform(QwtPlot::xBottom, r.right());
    SetAxisRange(QwtPlot::xBottom, std::min(x1, x2), std::max(x1, x2));
    for (int axis : {QwtPlot::yLeft, QwtPlot::yRight}) {
        if (!fChart->axisEnabled(axis)) continue;
        const double y1 = fChart->invTransform(axis, r.bottom());
        const double y2 = fChart->invTransform(axis, r.top());
        SetAxisRange(axis, std::min(y1, y2), std::max(y1, y2));
    }
    Replot();
}

void TMainChart::undoZoom() {
    SetAutoScale();
    Replot();
    Q_EMIT ZoomUndone();
}

void TMainChart::scrollLeftAxis(int steps) {
    if (steps == 0) return;
    const double lo = AxisMinimum(QwtPlot::yLeft), hi = AxisMaximum(QwtPlot::yLeft);
    // A tenth of the range per step: 0 to 100 with one step up becomes 10 to 110.
    const double shift = (hi - lo) * 0.1 * steps;
    SetAxisRange(QwtPlot::yLeft, lo + shift, hi + shift);
    Replot();
}

// While the moving zoom is on, the bottom axis is fixed and moved by ShifteAktuellesFenster.
void TMainChart::SetMovingZoom(bool on) {
    movingZoom_ = on;
    fChart->SetAutomatic(QwtPlot::xBottom, !on);
}

// Moves the x window by as much as the data grew past oldMaximum and ends it at the last point:
// 800 to 1000 with the last point at 1200 becomes 1000 to 1200. A window that would be empty or
// reversed is left as it is, and no redraw is made here.
void TMainChart::ShifteAktuellesFenster(double oldMaximum) {
    if (!mainData_ || mainData_->size() == 0) return;
    const double last = mainData_->XAt(mainData_->size() - 1);
    const double shift = last - oldMaximum;
    const double minimum = AxisMinimum(QwtPlot::xBottom) + shift;
    if (!(minimum < last)) return;
    SetAxisRange(QwtPlot::xBottom, minimum, last);
}

// setAxisScale fixes both ends; a partially automatic axis sees its shown range change and gives
// up partial mode at the next replot.
void TMainChart::SetAxisRange(int axis, double minimum, double maximum) {
    fChart->setAxisScale(axis, minimum, maximum);
    // The range is read back (the next zoom step, the cursors' limits) before the next drawing.
    fChart->updateAxes();
}

// Only measurement line series count; derived series in kept_ add nothing.
std::size_t TMainChart::SeriesBytes() const {
    std::size_t bytes = 0;
    for (const auto& [key, series] : kept_)
        if (auto* seriesData = dynamic_cast<const TMeasurementSeriesData*>(series.get())) bytes += seriesData->Bytes();
    return bytes;
}

}  // namespace ergolux
