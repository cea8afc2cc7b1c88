// The live display with a simulated meter: every display cycle shows the model's newest pulse in
// the chart, the statistics of a range that follows the newest pulse equal the measurement's own
// over the same pulses, the moving zoom keeps its width with the newest pulse at its right edge;
// starting sets a new range and clears Auto Cursor; pulses the library dropped show in red until
// the next start; the current value shows no number before the first pulse. Renders the window
// with a long measurement and a comparison series to PNG.

#include <QAction>
#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpinBox>

#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

#include <cmath>

#include "binding/sorvik_device.h"
#include "data/energy.h"
#include "gui/chart/chart_cursors.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/chart/measurement_series_data.h"
#include "gui/dialogs/ergolux_curr_value_form.h"
#include "gui/mainwindow/chart_commands.h"
#include "gui/mainwindow/live_display.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/mainwindow/values_panel.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"

using namespace ergolux;
using ergolux::test::WaitUntil;

namespace {

// A simulated meter plugged into the window's model for one test.
class Meter {
public:
    Meter(TErgoluxModel& model, double rate) : device_(model.Device()) {
        static int serial = 0;
        id_ = device_.SimPlug("SIML" + std::to_string(++serial), "live", 2);
        if (rate > 0) device_.SimStartStream(id_, rate, 100.0, 2.0);
    }
    ~Meter() {
        device_.SimStopStream(id_);
        device_.SimUnplug(id_);
    }
    int Id() const { return id_; }

private:
    TSorvikDevice& device_;
    int id_ = 0;
};

}  // namespace

class TestLiveDisplay : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;
    std::unique_ptr<TErgoluxModel_Main>& window = fixture.window;

    TErgoluxModel& model() { return *window->Model(); }

    // Starts measuring into a new measurement with the window's own command.
    TEnergy* startMeasuring() {
        TEnergy* m = window->ErzeugeNeueMessung();
        window->MessChange(m);
        window->actStartStopExecute();
        return m;
    }

private Q_SLOTS:
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    void everyCycleShowsTheNewestPulse() {
        Meter meter(model(), 4000);
        QVERIFY(WaitUntil([&] { return model().DeviceCount() > 0; }));
        TEnergy* m = startMeasuring();
        QVERIFY(m && model().Measuring());
        QCOMPARE(m->LeftCursorPosition(), 1);
        QCOMPARE(m->RightCursorPosition(), 100);
        QVERIFY(!m->Information().AutoCursor);
        TMainChart& chart = window->Chart();
        window->Actions().actAutoCursor->trigger();
        QVERIFY(m->Information().AutoCursor);
        window->Actions().actMovZoom->setChecked(false);
        window->Actions().actMovZoom->trigger();  // checks it
        QVERIFY(chart.MovingZoom());

        double width = -1;
        for (int cycle = 0; cycle < 8; ++cycle) {
            QVERIFY(WaitUntil([&] { return m->Count() > window->Live().LastDrawnCount() + 50; }));
            window->DisplayCycle();
            const std::int32_t count = m->Count();
            QCOMPARE(window->Live().LastDrawnCount(), count);
            // The chart's last point is the model's last pulse.
            const TMeasurementSeriesData* series = chart.MainSeries();
            QVERIFY(series);
            QCOMPARE(series->size(), static_cast<std::size_t>(count));
            QCOMPARE(series->sample(series->size() - 1),
                     QPointF(count, m->Energies()[static_cast<std::size_t>(count) - 1]));
            QVERIFY(series->boundingRect().right() == count);
            // The right cursor follows the newest pulse, and the statistics are those of the range.
            QCOMPARE(m->RightCursorPosition(), count);
            QCOMPARE(chart.Cursors().X(TChartCursors::Right), static_cast<double>(count));
            const TRangeStatistics& shown = window->Statistic().Statistics();
            QVERIFY(m->CalcStatistics(m->LeftCursorPosition(), count));
            QCOMPARE(shown.ValueCount, m->Stats().ValueCount);
            QCOMPARE(shown.Minimum, m->Stats().Minimum);
            QCOMPARE(shown.Maximum, m->Stats().Maximum);
            QVERIFY(std::abs(shown.Mean - m->Stats().Mean) < 1e-9 * m->Stats().Mean);
            QVERIFY(std::abs(shown.RelStdDev - m->Stats().RelStdDev) < 1e-7);
            QCOMPARE(window->Values().lblNumber->text(), QString::number(count));
            if (cycle > 0) QVERIFY(shown.PulsesRead < count);  // only what arrived since
            // The moving zoom: the newest pulse at the right edge, the width kept.
            const double lo = chart.AxisMinimum(QwtPlot::xBottom), hi = chart.AxisMaximum(QwtPlot::xBottom);
            QCOMPARE(hi, static_cast<double>(count));
            if (width >= 0) QVERIFY(std::abs((hi - lo) - width) < 1e-6);
            width = hi - lo;
            QVERIFY(window->StatusPanels().Text(2).contains(QStringLiteral(" - Elapsed: ")));
        }
        window->actStartStopExecute();
        QVERIFY(!model().Measuring());
        QVERIFY(window->StatusPanels().Text(2).isEmpty());
    }

    // The meter reports the repetition frequency in tenths of a hertz in 16 bits: at that field's
    // limit the display says that the rate is at least that, not a rate of its own.
    void frequencyAtTheFieldsLimit_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("shown");
        QTest::newRow("within the field") << 1000.0 << QStringLiteral("1000 Hz");
        QTest::newRow("beyond the field") << 200000.0 << QStringLiteral("\u2265 6553.5 Hz");
    }
    void frequencyAtTheFieldsLimit() {
        QFETCH(double, rate);
        QFETCH(QString, shown);
        Meter meter(model(), rate);
        QVERIFY(WaitUntil([&] { return model().DeviceCount() > 0; }));
        QLabel& frequency = *window->Values().lblFreq;
        QVERIFY2(WaitUntil([&] {
                     window->RefreshKIVStatusAnzeigen();
                     return frequency.text() == shown;
                 }),
                 qPrintable(frequency.text()));
    }

    // The elapsed clock ticks while measuring also when no pulse arrives, says so after five
    // seconds without one, and goes when measuring ends by itself (the shot limit).
    void elapsedClockTicksAndGoesAfterAnAutomaticStop() {
        Meter meter(model(), 0);
        QVERIFY(WaitUntil([&] { return model().DeviceCount() > 0; }));
        TEnergy* m = startMeasuring();
        QVERIFY(m && model().Measuring());
        QLabel* panel = window->StatusPanels().Panel(2);
        window->DisplayCycle();
        const QString first = panel->text();
        QVERIFY2(first.contains(QStringLiteral(" - Elapsed: 00:00:0")), qPrintable(first));
        QVERIFY(!first.contains(QStringLiteral("No pulses")));
        QTest::qWait(1100);
        window->DisplayCycle();
        QVERIFY2(panel->text() != first, qPrintable(panel->text()));
        QVERIFY(WaitUntil([&] {
            window->DisplayCycle();
            return panel->text().contains(QStringLiteral("No pulses for 5 s"));
        }));

        // Now the laser fires into a shot limit.
        window->actStartStopExecute();
        m->Information().AutoStopMode = 2;  // stop
        m->Information().AutoStopCounter = 300;
        window->actStartStopExecute();
        QVERIFY(model().Measuring());
        QVERIFY(model().Device().SimStartStream(meter.Id(), 4000, 100.0, 2.0));
        QVERIFY(WaitUntil([&] { return !model().Measuring(); }));
        window->DisplayCycle();
        QVERIFY2(!panel->text().contains(QStringLiteral("Elapsed")), qPrintable(panel->text()));
    }

    // Start takes a shot limit typed without Enter; pulses the library dropped show in red until
    // the next start.
    void startAndDroppedPulses() {
        Meter meter(model(), 0);
        QVERIFY(WaitUntil([&] { return model().DeviceCount() > 0; }));
        TEnergy* m = window->ErzeugeNeueMessung();
        window->MessChange(m);
        QSpinBox* limit = window->Values().edtAutoStop;
        limit->setFocus();
        limit->selectAll();
        QTest::keyClicks(limit, QStringLiteral("5000"));
        window->actStartStopExecute();
        QVERIFY(m && model().Measuring());
        QCOMPARE(m->Information().AutoStopCounter, 5000);
        QVERIFY(model().Device().SimSendDamagedPulseReport(meter.Id(), 3));
        QVERIFY(WaitUntil([&] { return m->Information().DroppedPulses == 3; }));
        window->Live().ForgetDrawing();  // a cycle with nothing new still shows the count
        window->DisplayCycle();
        QLabel* panel = window->StatusPanels().Panel(3);
        QCOMPARE(panel->text(), QStringLiteral("Dropped: 3"));
        QCOMPARE(panel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        window->RebuildChart();  // a rebuild keeps it
        QCOMPARE(panel->text(), QStringLiteral("Dropped: 3"));

        window->actStartStopExecute();
        QVERIFY(!model().Measuring());
        QCOMPARE(panel->text(), QStringLiteral("Dropped: 3"));
        window->actStartStopExecute();
        QVERIFY(model().Measuring());
        QVERIFY(panel->text().isEmpty());
    }

    // Before the first pulse the current value shows no number, in the room a reading takes; the
    // first reading appears without moving the panel.
    void currentValueIsEmptyBeforeTheFirstPulse() {
        QLabel& energy = *window->CurrValueForm().lblEnergy;
        QWidget& panel = *window->Values().pnlCurrValue;
        QCOMPARE(energy.text(), QString());
        QLabel sixDigits(QStringLiteral("000000 \u00b5J"));
        sixDigits.setFont(energy.font());
        QVERIFY(energy.width() >= sixDigits.sizeHint().width());
        QVERIFY(energy.height() >= sixDigits.sizeHint().height());
        const QRect before(panel.mapTo(window.get(), QPoint(0, 0)), panel.size());
        QVERIFY(panel.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/current-value-empty.png")));

        Meter meter(model(), 1000);
        QVERIFY(WaitUntil([&] { return model().DeviceCount() > 0; }));
        QVERIFY(startMeasuring());
        QVERIFY(WaitUntil([&] { return !energy.text().isEmpty(); }));
        // The simulated laser fires about 100 uJ.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)? \u00b5J$")).match(energy.text()).hasMatch(),
                 qPrintable(energy.text()));
        ergolux::test::Pump(100);
        QCOMPARE(QRect(panel.mapTo(window.get(), QPoint(0, 0)), panel.size()), before);
        QVERIFY(panel.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/current-value-reading.png")));
    }

    // A long measurement with a comparison series, averages and points, as the user sees it.
    void renderWindowWithComparison() {
        const auto folder = ergolux::test::GuiPrivateFolders();
        const std::string main = (folder / "long.kiv").string();
        const std::string other = (folder / "other.kiv").string();
        ergolux::test::WriteMeasurement(main, 100000, "long", true);
        ergolux::test::WriteMeasurement(other, 60000, "other", false);
        model().Settings().ShowLegend = true;
        TEnergy* b = window->OpenMeasurementFile(QString::fromStdString(other));
        TEnergy* a = window->OpenMeasurementFile(QString::fromStdString(main));
        QVERIFY(a && b);
        window->MessChange(a);
        window->Actions().actShowAllSelected->setChecked(true);
        window->Actions().actAverage->setChecked(true);
        window->RebuildChart();
        TMainChart& chart = window->Chart();
        QCOMPARE(chart.LineCurves().size(), std::size_t(2));
        QVERIFY(chart.Legend());
        QCOMPARE(a->Information().SeriesColor, 0xFF0000u);  // red
        window->resize(1200, 760);
        ergolux::test::Pump(300);
        const QString path = QStringLiteral(ERGOLUX_RENDER_DIR "/window-chart-comparison.png");
        QVERIFY(window->grab().save(path));

        // Time-based with the relative standard deviation on the right axis, zoomed to a few
        // seconds: the bottom labels show milliseconds.
        window->Actions().actStdDev->setChecked(true);
        window->Actions().actAverage->setChecked(false);
        window->ChartCommands().ToggleTimePulseBased(true);
        QVERIFY(chart.StdDevCurve());
        QVERIFY(chart.fChart->axisEnabled(QwtPlot::yRight));
        chart.SetAxisRange(QwtPlot::xBottom, 20.0 / 86400.0, 26.0 / 86400.0);
        chart.Replot();
        ergolux::test::Pump(300);
        QVERIFY(window->grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/window-chart-time.png")));
        const QwtScaleDiv& ticks = chart.fChart->axisScaleDiv(QwtPlot::xBottom);
        const QString label =
            chart.fChart->axisScaleDraw(QwtPlot::xBottom)->label(ticks.ticks(QwtScaleDiv::MajorTick).value(1)).text();
        QVERIFY2(label.contains(QLatin1Char('.')), qPrintable(label));
        window->ChartCommands().ToggleTimePulseBased(false);
        window->Actions().actStdDev->setChecked(false);

        // Without "Show all/selected" the other measurement is not drawn and its colour is white.
        window->Actions().actShowAllSelected->setChecked(false);
        window->RebuildChart();
        QCOMPARE(chart.LineCurves().size(), std::size_t(1));
        QCOMPARE(b->Information().SeriesColor, 0xFFFFFFu);
        QVERIFY(!chart.Legend());
    }
};

ERGOLUX_GUI_TEST_MAIN(TestLiveDisplay)
#include "test_live_display.moc"
