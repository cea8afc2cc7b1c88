/*
 * Connects the main window's chart actions to the chart, the histogram window and the stability
 * window through IMainWindowContext. Options() gathers the check states and model settings that
 * describe the chart. The stability window is created on first use. After that it follows
 * TStatisticRange::Refreshed, but only while visible. ToggleTimePulseBased switches the x axis
 * between time and pulse numbers, keeping the visible range and the cursors on the same pulses.
 */
#include "gui/mainwindow/chart_commands.h"

#include <QAction>

#include <qwt_plot.h>

#include <cmath>

#include "data/energy.h"
#include "gui/chart/axis_conversion.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/dialogs/histo_window.h"
#include "gui/dialogs/stability_window.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/scoped_flag.h"
#include "gui/mainwindow/statistic_range.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"

namespace ergolux {

TChartCommands::TChartCommands(IMainWindowContext& window) : QObject(&window.Widget()), w_(window) {}

void TChartCommands::Connect() {
    TMainActions& a = w_.Actions();
    // The bool is the action's new checked state.
    connect(a.actTimeBased, &QAction::triggered, this, [this](bool on) { ToggleTimePulseBased(on); });
    // All four display choices share one handler: any change rebuilds the whole chart.
    for (QAction* act : {a.actLine, a.actPoint, a.actAverage, a.actStdDev})
        connect(act, &QAction::triggered, this, &TChartCommands::actAverageExecute);
    connect(a.actZoomIn, &QAction::triggered, this, &TChartCommands::ZoomIn);
    connect(a.actZoomOut, &QAction::triggered, this, &TChartCommands::ZoomOut);
    connect(a.actMovZoom, &QAction::triggered, this, &TChartCommands::actMovZoomExecute);
    connect(a.actHisto, &QAction::triggered, this, &TChartCommands::actHistoExecute);
    connect(a.actStability, &QAction::triggered, this, &TChartCommands::actStabilityExecute);
}

TChartOptions TChartCommands::Options() const {
    const TMainActions& a = w_.Actions();
    TChartOptions o;
    // The time/pulse mode comes from the last toggle, not from the action's check state. Without a
    // model, the settings fields keep TChartOptions' defaults.
    o.timeBased = timeBased_;
    o.line = a.actLine->isChecked();
    o.points = a.actPoint->isChecked();
    o.average = a.actAverage->isChecked();
    o.stdDev = a.actStdDev->isChecked();
    o.showAll = a.actShowAllSelected->isChecked();
    if (TErgoluxModel* model = w_.Model()) {
        const TSettingsStore& s = model->Settings();
        o.showLegend = s.ShowLegend;
        o.movingAverage = s.MovingAverage;
        o.averageRange = s.AverageRange;
        o.stdDevRange = s.StdDevAverageRange();
    }
    return o;
}

void TChartCommands::actAverageExecute() {
    try {
        w_.RebuildChart();
    } catch (const std::exception& e) {
        // Rebuild errors are reported through HandleMessage instead of leaving the slot.
        w_.HandleMessage(5,
                         QStringLiteral("TErgoluxModel_Main.actAverageExecute Error: ") + QString::fromUtf8(e.what()));
    }
}

void TChartCommands::ZoomIn() { w_.Chart().ZoomBy(ZoomInPercent); }
void TChartCommands::ZoomOut() { w_.Chart().ZoomBy(ZoomOutPercent); }

void TChartCommands::actMovZoomExecute() { w_.Chart().SetMovingZoom(w_.Actions().actMovZoom->isChecked()); }

void TChartCommands::actHistoExecute() {
    THistoWindow* histogram = w_.Histogram();
    if (!histogram) return;
    if (histogram->isVisible()) {
        histogram->hide();
        return;
    }
    histogram->show();
    histogram->raise();
    const TStatisticRange& range = w_.Statistic();
    histogram->RefreshHistogram(range.FirstShown(), range.LastShown());
}

void TChartCommands::actStabilityExecute() {
    // Created once and parented to the main widget. The connection's context is the stability
    // window, so the connection ends with it.
    if (!stability_) {
        stability_ = new TStabilityWindow(&w_.Widget());
        stability_->SetModel(w_.Model());
        connect(&w_.Statistic(), &TStatisticRange::Refreshed, stability_, [this](std::int32_t first, std::int32_t last) {
            // Refreshes arriving while the window is hidden are skipped; showing it again passes
            // the current range directly.
            if (stability_->isVisible()) stability_->RefreshStability(first, last);
        });
    }
    if (stability_->isVisible()) {
        stability_->hide();
        return;
    }
    stability_->show();
    stability_->raise();
    const TStatisticRange& range = w_.Statistic();
    stability_->RefreshStability(range.FirstShown(), range.LastShown());
}

void TChartCommands::ToggleTimePulseBased(bool timeBased) {
    RunLogged(TProcedure::ToggleTimePulseBased, [&] {
        // Cursor changes stay held until updating goes out of scope at the end of the lambda.
        const TScopedFlag updating = w_.Statistic().HoldCursorChanges();
        TMainChart& chart = w_.Chart();
        timeBased_ = timeBased;
        w_.Actions().actTimeBased->setChecked(timeBased);
        TErgoluxModel* model = w_.Model();
        TEnergy* main = model ? model->MainMeasurement() : nullptr;
        // Nothing to convert: there is no measurement or series, or the axis is already in the
        // requested mode, so a plain rebuild is enough.
        if (!main || chart.TimeBased() == timeBased || !chart.MainSeries()) {
            w_.RebuildChart();
            return;
        }
        // The visible range and the cursors keep standing at the same pulses.
        TErgoluxPlot& plot = *chart.fChart;
        // The automatic-scaling flags and AutoCursor are saved before the rebuild and put back
        // after the converted range is set.
        const bool autoMinimum = plot.AutomaticMinimum(QwtPlot::xBottom);
        const bool autoMaximum = plot.AutomaticMaximum(QwtPlot::xBottom);
        const bool autoCursor = main->Information().AutoCursor;
        // Maps an x value in the old unit to its pulse and then to x in the new unit. For example,
        // going to time-based, x 500 in pulses becomes the time stamp of pulse 500.
        auto convert = [&](double x) {
            const std::int32_t pulse = TAxisConversion::XToPulse(*main, x, !timeBased);
            return TAxisConversion::PulseToX(*main, pulse, timeBased);
        };
        double lo = chart.AxisMinimum(QwtPlot::xBottom);
        double hi = chart.AxisMaximum(QwtPlot::xBottom);
        // The old axis counts pulses here, so hi is capped at the last pulse that exists.
        if (timeBased) hi = std::min(hi, static_cast<double>(main->Count()));
        lo = convert(lo);
        hi = convert(hi);

        // The rebuild places the cursors at the stored range's pulses.
        w_.RebuildChart();
        plot.SetAutomaticMinimum(QwtPlot::xBottom, false);
        plot.SetAutomaticMaximum(QwtPlot::xBottom, false);
        // A collapsed or inverted range is not applied, and the axis keeps what the rebuild set.
        if (lo < hi) chart.SetAxisRange(QwtPlot::xBottom, lo, hi);
        plot.SetAutomaticMinimum(QwtPlot::xBottom, autoMinimum);
        plot.SetAutomaticMaximum(QwtPlot::xBottom, autoMaximum);
        main->Information().AutoCursor = autoCursor;
        chart.Replot();
    });
}

}  // namespace ergolux
