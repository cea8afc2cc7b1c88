// The statistic range of the main window: typed ranges (ordered, a one-pulse range widened), the
// statistics and their units, a range beyond the pulses, the cursors in both x modes (they keep
// standing at the same pulses), dragging the cursors (exchange, Auto Cursor at the right edge),
// the right button, "Set cursors to min/max" and the zoom commands; the statistics of a long range
// are read between the window's other work, the newest range winning.

#include <QAction>
#include <QLabel>
#include <QSpinBox>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

#include <cmath>
#include <filesystem>

#include "data/energy.h"
#include "gui/chart/chart_cursors.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/mainwindow/chart_commands.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/statistic_range.h"
#include "gui/mainwindow/values_panel.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"

using namespace ergolux;

namespace {

constexpr double kStart = 46000.5;
constexpr double kMillisecond = 1.0 / 86400000.0;

// A measurement file of the energies given (repeated to n pulses), one pulse per millisecond.
std::string WriteEnergies(const std::string& name, int n, std::initializer_list<float> energies) {
    TEnergy m;
    const std::vector<float> e(energies);
    for (int i = 0; i < n; ++i) m.AddValue(e[static_cast<std::size_t>(i) % e.size()], kStart + i * kMillisecond);
    const std::string path = (ergolux::test::GuiPrivateFolders() / (name + ".kiv")).string();
    std::string error;
    if (!m.Save(path, error)) qFatal("fixture not written: %s", error.c_str());
    return path;
}

// Pulses read before the window goes back to its events: a range longer than this is read
// between them.
constexpr int kLong = 3'500'000;

// Types text into a shot field and confirms it with Enter.
void Type(QSpinBox* field, int value) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(value));
    QTest::keyClick(field, Qt::Key_Return);
}

}  // namespace

class TestStatisticRange : public QObject {
    Q_OBJECT

    ergolux::test::TTestWindow fixture;
    std::unique_ptr<TErgoluxModel_Main>& window = fixture.window;

    TValuesPanel& values() { return window->Values(); }
    TMainChart& chart() { return window->Chart(); }
    TChartCursors& cursors() { return chart().Cursors(); }

    TEnergy* open(const std::string& path) {
        TEnergy* m = window->OpenMeasurementFile(QString::fromStdString(path));
        if (m) window->MessChange(m);
        return m;
    }

    // A main measurement of n pulses (range 1..100), grown in memory: a file that long takes
    // seconds to write.
    TEnergy* openLong(int n) {
        TEnergy* m = open(WriteEnergies("long", 100, {100}));
        if (!m) return nullptr;
        std::vector<float> energies(static_cast<std::size_t>(n - m->Count()));
        std::vector<double> times(energies.size());
        for (std::size_t i = 0; i < energies.size(); ++i) {
            energies[i] = 90.0f + static_cast<float>((i * 7919) % 2003) / 100.0f;
            times[i] = kStart + static_cast<double>(i + 100) * kMillisecond;
        }
        m->AddValues(energies, times);
        window->RebuildChart();
        return m;
    }

    // The point of the canvas at pulse x, halfway up.
    QPoint at(double x) {
        QwtPlot& plot = *chart().fChart;
        return QPoint(static_cast<int>(std::lround(plot.transform(QwtPlot::xBottom, x))), plot.canvas()->height() / 2);
    }

    // The ranges the statistics are shown for from now on, one entry per refresh shown.
    std::shared_ptr<std::vector<std::pair<std::int32_t, std::int32_t>>> recordRefreshes() {
        auto ranges = std::make_shared<std::vector<std::pair<std::int32_t, std::int32_t>>>();
        connect(&window->Statistic(), &TStatisticRange::Refreshed, this,
                [ranges](std::int32_t first, std::int32_t last) { ranges->emplace_back(first, last); });
        return ranges;
    }

    // The statistics shown are those of the stored range, as the measurement computes them at once.
    void showsTheStoredRange(TEnergy& m) {
        QVERIFY(!window->Statistic().Computing());
        const std::int32_t first = m.LeftCursorPosition(), last = m.RightCursorPosition();
        QVERIFY(m.CalcStatistics(first, last));
        const TKivStats& once = m.Stats();
        const TRangeStatistics& shown = window->Statistic().Statistics();
        QCOMPARE(window->Statistic().FirstShown(), first);
        QCOMPARE(window->Statistic().LastShown(), last);
        QCOMPARE(shown.ValueCount, once.ValueCount);
        QCOMPARE(shown.Minimum, once.Minimum);
        QCOMPARE(shown.Maximum, once.Maximum);
        QVERIFY(std::abs(shown.Mean - once.Mean) <= 1e-12 * once.Mean);
        QVERIFY(std::abs(shown.RelStdDev - once.RelStdDev) <= 1e-9);
        QCOMPARE(values().lblNumber->text(), QString::number(last - first + 1));
        QVERIFY(values().lblAvgEnergy->text().endsWith(QStringLiteral(" µJ")));
    }

private Q_SLOTS:
    void init() { QVERIFY(fixture.Open()); }
    void cleanup() { fixture.Close(); }

    // A measurement whose range was never set shows pulses 1..100 once it is the main one.
    void newMainMeasurementGetsTheFirstHundredPulses() {
        TEnergy* m = open(WriteEnergies("hundred", 500, {100, 102}));
        QVERIFY(m);
        QCOMPARE(m->LeftCursorPosition(), 1);
        QCOMPARE(m->RightCursorPosition(), 100);
        QCOMPARE(values().lblNumber->text(), QStringLiteral("100"));
        QCOMPARE(cursors().X(TChartCursors::Left), 1.0);
        QCOMPARE(cursors().X(TChartCursors::Right), 100.0);
        QCOMPARE(chart().MainCurve()->pen().color(), QColor(255, 0, 0));
    }

    void typedRanges_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("storedFirst");
        QTest::addColumn<int>("storedLast");
        QTest::addColumn<int>("shots");
        QTest::newRow("in order") << 20 << 29 << 20 << 29 << 10;
        QTest::newRow("reversed: exchanged") << 50 << 10 << 10 << 50 << 41;
        QTest::newRow("one pulse: six pulses counted") << 7 << 7 << 7 << 7 << 6;
        QTest::newRow("beyond the end: up to the last pulse") << 990 << 1200 << 990 << 1200 << 11;
    }
    void typedRanges() {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, storedFirst);
        QFETCH(int, storedLast);
        QFETCH(int, shots);
        TEnergy* m = open(WriteEnergies("typed", 1000, {100, 102, 104}));
        QVERIFY(m);
        // Last first, so that the stored range never exchanges the ends in between.
        Type(values().edtLast, last);
        Type(values().edtFirst, first);
        QCOMPARE(m->LeftCursorPosition(), storedFirst);
        QCOMPARE(m->RightCursorPosition(), storedLast);
        QCOMPARE(values().edtFirst->value(), storedFirst);
        QCOMPARE(values().edtLast->value(), storedLast);
        if (storedLast <= 1000) {
            QCOMPARE(values().lblNumber->text(), QString::number(shots));
            QVERIFY(m->CalcStatistics(storedFirst, storedLast));
            QCOMPARE(window->Statistic().Statistics().ValueCount, m->Stats().ValueCount);
            QCOMPARE(window->Statistic().Statistics().Mean, m->Stats().Mean);
            QVERIFY(std::abs(window->Statistic().Statistics().RelStdDev - m->Stats().RelStdDev) < 1e-9);
        } else {
            // The range is not complete (yet): nothing to show, the cursors stand where it will be.
            QCOMPARE(values().lblNumber->text(), QStringLiteral("..."));
            QCOMPARE(cursors().X(TChartCursors::Right), 1200.0);
        }
    }

    void energyLabels_data() {
        QTest::addColumn<float>("energy");
        QTest::addColumn<QString>("shown");
        // Measuring range 0 (no meter): nanojoules below one microjoule.
        QTest::newRow("nJ rounded to whole numbers") << 0.1234f << QStringLiteral("123 nJ");
        QTest::newRow("µJ with one decimal") << 101.5f << QStringLiteral("101.5 µJ");
        // At least three significant digits: 9.68 µJ must not read 9.7 µJ.
        QTest::newRow("µJ below ten: two decimals") << 9.68f << QStringLiteral("9.68 µJ");
        QTest::newRow("µJ of two digits: one decimal") << 12.34f << QStringLiteral("12.3 µJ");
    }
    void energyLabels() {
        QFETCH(float, energy);
        QFETCH(QString, shown);
        QVERIFY(open(WriteEnergies("labels", 300, {energy})));
        QCOMPARE(values().lblMin->text(), shown);
        QCOMPARE(values().lblMax->text(), shown);
        QCOMPARE(values().lblAvgEnergy->text(), shown);
        QCOMPARE(values().lblStdDev->text(), QStringLiteral("0.00 %"));
    }

    void predefinedRangeBeyondThePulsesShowsNothing() {
        TEnergy* m = open(WriteEnergies("fifty", 50, {100}));
        QVERIFY(m);
        window->Actions().actSetPredefinedCursor[0]->trigger();  // 100 .. 200 by default
        QCOMPARE(m->LeftCursorPosition(), 100);
        QCOMPARE(m->RightCursorPosition(), 200);
        for (QLabel* l :
             {values().lblNumber, values().lblMin, values().lblMax, values().lblAvgEnergy, values().lblStdDev})
            QCOMPARE(l->text(), QStringLiteral("..."));
        QCOMPARE(cursors().X(TChartCursors::Left), 100.0);
        QCOMPARE(cursors().X(TChartCursors::Right), 200.0);
        QCOMPARE(values().edtFirst->value(), 100);
        QCOMPARE(values().edtLast->value(), 200);
    }

    // The cursors stand at the same pulses in both modes; typed pulses are pulses in both modes.
    void timeBasedCursorsStandAtTheirPulses() {
        TEnergy* m = open(WriteEnergies("time", 1000, {100, 101}));
        QVERIFY(m);
        auto timeOf = [&](int pulse) { return m->Times()[static_cast<std::size_t>(pulse) - 1] - m->Times()[0]; };
        Type(values().edtLast, 20);
        Type(values().edtFirst, 10);
        window->ChartCommands().ToggleTimePulseBased(true);
        QVERIFY(chart().TimeBased());
        QCOMPARE(cursors().X(TChartCursors::Left), timeOf(10));
        QCOMPARE(cursors().X(TChartCursors::Right), timeOf(20));
        QCOMPARE(m->LeftCursorPosition(), 10);
        QCOMPARE(m->RightCursorPosition(), 20);

        Type(values().edtLast, 40);
        Type(values().edtFirst, 30);
        QCOMPARE(cursors().X(TChartCursors::Left), timeOf(30));
        QCOMPARE(cursors().X(TChartCursors::Right), timeOf(40));
        QCOMPARE(values().lblNumber->text(), QStringLiteral("11"));

        window->ChartCommands().ToggleTimePulseBased(false);
        QCOMPARE(cursors().X(TChartCursors::Left), 30.0);
        QCOMPARE(cursors().X(TChartCursors::Right), 40.0);
        QCOMPARE(m->LeftCursorPosition(), 30);
        QCOMPARE(m->RightCursorPosition(), 40);
    }

    // At a high repetition rate several pulses share one time stamp: the time axis cannot tell
    // them apart, but the range keeps its pulses all the same, there and back again.
    void rangeKeepsItsPulsesWhenPulsesShareTimeStamps_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("the first hundred") << 1 << 100;
        QTest::newRow("inside stamps at both ends") << 13 << 67;
        QTest::newRow("up to the last pulse") << 2 << 1000;
    }
    void rangeKeepsItsPulsesWhenPulsesShareTimeStamps() {
        QFETCH(int, first);
        QFETCH(int, last);
        TEnergy shared;
        for (int i = 0; i < 1000; ++i) shared.AddValue(100.0f + static_cast<float>(i % 5), kStart + (i / 8) * kMillisecond);
        const std::string path = (ergolux::test::GuiPrivateFolders() / "shared-stamps.kiv").string();
        std::string error;
        QVERIFY2(shared.Save(path, error), error.c_str());
        TEnergy* m = open(path);
        QVERIFY(m);
        Type(values().edtLast, last);
        Type(values().edtFirst, first);
        const QString shots = QString::number(last - first + 1);
        QCOMPARE(values().lblNumber->text(), shots);
        for (bool timeBased : {true, false, true}) {
            window->ChartCommands().ToggleTimePulseBased(timeBased);
            QCOMPARE(m->LeftCursorPosition(), first);
            QCOMPARE(m->RightCursorPosition(), last);
            QCOMPARE(values().lblNumber->text(), shots);
            QCOMPARE(window->Statistic().FirstShown(), first);
            QCOMPARE(window->Statistic().LastShown(), last);
        }
        // Following the newest pulse on the time axis takes the very last one.
        window->Actions().actAutoCursor->trigger();
        QCOMPARE(m->RightCursorPosition(), 1000);
        QCOMPARE(window->Statistic().LastShown(), 1000);
    }

    // Ctrl+T switches between the time and the pulse axis, wherever the focus is in the window.
    void ctrlTSwitchesTheAxis() {
        QVERIFY(open(WriteEnergies("keys", 300, {100})));
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->UpdateActions();
        QVERIFY(!chart().TimeBased());
        for (bool timeBased : {true, false}) {
            QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
            QCOMPARE(chart().TimeBased(), timeBased);
            QCOMPARE(window->Actions().actTimeBased->isChecked(), timeBased);
        }
    }

    // A cursor dragged snaps to a pulse; left beyond right exchanges them; the right cursor in the
    // last 2 per cent of the visible range follows the newest pulse from then on.
    void draggingTheCursors() {
        TEnergy* m = open(WriteEnergies("drag", 1000, {100, 104}));
        QVERIFY(m);
        QwtPlot& plot = *chart().fChart;
        window->Chart().SetAxisRange(QwtPlot::xBottom, 1, 1000);
        plot.replot();
        auto at = [&](double x) {
            return QPoint(static_cast<int>(std::lround(plot.transform(QwtPlot::xBottom, x))),
                          plot.canvas()->height() / 2);
        };
        cursors().DragTo(TChartCursors::Right, at(500.3));
        QVERIFY(!m->Information().AutoCursor);
        const double snapped = cursors().X(TChartCursors::Right);
        QCOMPARE(snapped, std::round(snapped));  // on a pulse
        QVERIFY(std::abs(snapped - 500) < 5);
        QCOMPARE(m->RightCursorPosition(), static_cast<int>(snapped));

        cursors().DragTo(TChartCursors::Left, at(700));  // beyond the right cursor
        QCOMPARE(m->LeftCursorPosition(), static_cast<int>(snapped));
        QVERIFY(m->RightCursorPosition() > 690);
        QVERIFY(cursors().X(TChartCursors::Left) < cursors().X(TChartCursors::Right));

        cursors().DragTo(TChartCursors::Right, at(999));
        QVERIFY(m->Information().AutoCursor);
        window->UpdateActions();
        QVERIFY(window->Actions().actAutoCursor->isChecked());
        cursors().DragTo(TChartCursors::Right, at(900));
        QVERIFY(!m->Information().AutoCursor);
    }

    void rightButtonLeavesTheRangeAlone() {
        TEnergy* m = open(WriteEnergies("pan", 1000, {100, 104}));
        QVERIFY(m);
        QWidget* canvas = chart().fChart->canvas();
        const QPoint middle = canvas->rect().center();
        QTest::mousePress(canvas, Qt::RightButton, {}, middle);
        cursors().SetX(TChartCursors::Left, 300);  // as the panner's redraw may move them
        QTest::mouseRelease(canvas, Qt::RightButton, {}, middle + QPoint(40, 0));
        QCOMPARE(cursors().X(TChartCursors::Left), 1.0);
        QCOMPARE(cursors().X(TChartCursors::Right), 100.0);
        QCOMPARE(m->LeftCursorPosition(), 1);
    }

    // A cursor move over millions of pulses returns to the event loop at once; the figures follow
    // when they are read, and are those of the range computed at once.
    void longRangeIsReadBetweenEvents_data() {
        QTest::addColumn<bool>("drag");
        QTest::newRow("cursor drag") << true;
        QTest::newRow("cursors to min/max") << false;
    }
    void longRangeIsReadBetweenEvents() {
        QFETCH(bool, drag);
        TEnergy* m = openLong(kLong);
        QVERIFY(m);
        QCOMPARE(m->RightCursorPosition(), 100);
        const auto refreshed = recordRefreshes();
        if (drag)
            cursors().DragTo(TChartCursors::Right, at(kLong * 0.9));
        else
            window->Actions().actSetCursorMinMax->trigger();
        QVERIFY(m->RightCursorPosition() > kLong / 2);
        QVERIFY(window->Statistic().Computing());
        QVERIFY(refreshed->empty());
        QCOMPARE(values().lblNumber->text(), QStringLiteral("..."));
        QCOMPARE(values().lblAvgEnergy->text(), QStringLiteral("..."));
        QCOMPARE(values().edtLast->value(), m->RightCursorPosition());  // the range itself at once
        QTRY_VERIFY(!window->Statistic().Computing());
        QCOMPARE(refreshed->size(), std::size_t{1});
        showsTheStoredRange(*m);
    }

    // Moves in quick succession: a range given up for a newer one is never shown.
    void fastMovesShowOnlyTheLast() {
        TEnergy* m = openLong(kLong);
        QVERIFY(m);
        const auto refreshed = recordRefreshes();
        cursors().DragTo(TChartCursors::Right, at(kLong * 0.8));
        cursors().DragTo(TChartCursors::Left, at(kLong * 0.1));
        QCoreApplication::processEvents();  // a slice of the range before each move
        cursors().DragTo(TChartCursors::Left, at(kLong * 0.2));
        QCoreApplication::processEvents();
        cursors().DragTo(TChartCursors::Left, at(kLong * 0.05));
        const std::int32_t first = m->LeftCursorPosition(), last = m->RightCursorPosition();
        QVERIFY(first > 1 && last - first > kLong / 2);
        QTRY_VERIFY(!window->Statistic().Computing());
        QCOMPARE(*refreshed, (std::vector<std::pair<std::int32_t, std::int32_t>>{{first, last}}));
        showsTheStoredRange(*m);
        // A short range after a long one is shown at once, and the long one never after it.
        cursors().DragTo(TChartCursors::Left, at(kLong * 0.3));
        QVERIFY(window->Statistic().Computing());
        window->Statistic().SetCursorManually(10, 2000);
        QVERIFY(!window->Statistic().Computing());
        QCOMPARE(values().lblNumber->text(), QStringLiteral("1991"));
        ergolux::test::Pump(50);
        QCOMPARE(window->Statistic().LastShown(), 2000);
        showsTheStoredRange(*m);
    }

    // Pulses that keep arriving while the right cursor follows the newest one extend the range
    // being read instead of starting it anew: the read ends although every refresh asks for more.
    void pulsesArrivingWhileALongRangeIsRead() {
        TEnergy* m = openLong(kLong);
        QVERIFY(m);
        window->Actions().actAutoCursor->trigger();
        QVERIFY(window->Statistic().Computing());
        int refreshes = 0;
        for (; window->Statistic().Computing() && refreshes < 50; ++refreshes) {
            const std::vector<float> energies(1000, 95.0f);
            std::vector<double> times(energies.size());
            for (std::size_t i = 0; i < times.size(); ++i)
                times[i] = m->LastTime() + static_cast<double>(i + 1) * kMillisecond;
            m->AddValues(energies, times);
            window->Statistic().SetAutoCursor();  // as the live display does each cycle
            QCoreApplication::processEvents();
        }
        QVERIFY2(refreshes < 50, "the range was started anew with every refresh");
        QCOMPARE(m->RightCursorPosition(), m->Count());
        showsTheStoredRange(*m);
    }

    // Zoom commands about the centre; "Set cursors to min/max" takes the visible range, clamped
    // to the pulses.
    void zoomAndCursorsToTheVisibleRange() {
        TEnergy* m = open(WriteEnergies("zoom", 1000, {100, 104}));
        QVERIFY(m);
        chart().SetAxisRange(QwtPlot::xBottom, 100, 320);
        window->ChartCommands().ZoomIn();
        QCOMPARE(chart().AxisMinimum(QwtPlot::xBottom), 110.0);
        QCOMPARE(chart().AxisMaximum(QwtPlot::xBottom), 310.0);
        window->Actions().actSetCursorMinMax->trigger();
        QCOMPARE(m->LeftCursorPosition(), 110);
        QCOMPARE(m->RightCursorPosition(), 310);
        QCOMPARE(values().lblNumber->text(), QStringLiteral("201"));

        chart().SetAxisRange(QwtPlot::xBottom, -50, 1500);  // zoomed out beyond the pulses
        window->Actions().actSetCursorMinMax->trigger();
        QCOMPARE(m->LeftCursorPosition(), 1);
        QCOMPARE(m->RightCursorPosition(), 1000);
        window->ChartCommands().ToggleTimePulseBased(true);
        chart().SetAxisRange(QwtPlot::xBottom, -1.0, 2.0);  // days
        window->Actions().actSetCursorMinMax->trigger();
        QCOMPARE(m->LeftCursorPosition(), 1);
        QCOMPARE(m->RightCursorPosition(), 1000);
        QVERIFY(!m->Information().AutoCursor);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestStatisticRange)
#include "test_statistic_range.moc"
