// The main window with the real model and simulated meters: its two layouts and the sizes it
// remembers, the title and Device menu, closing while measuring, the tree's live "Shots" cell and
// Delete, files read and written while pulses keep arriving, the worker loops, the keypad keys.
// Renders both layouts to PNG files in the build folder.

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "binding/sorvik_device.h"
#include "gui/chart/main_chart.h"
#include "gui/dialogs/progress_window.h"
#include "gui/mainwindow/log_text.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/mainwindow/values_panel.h"
#include "gui/mainwindow/worker_loop.h"
#include "gui/mainwindow/live_display.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "settings/settings_store.h"
#include "support/test_files.h"

using namespace ergolux;
using ergolux::test::Pump;
using ergolux::test::WaitUntil;
using ergolux::testing::ScriptedUserInterface;

namespace {

// A simulated meter plugged into the window's model for one test.
class Meter {
public:
    Meter(TErgoluxModel& model, const std::string& tag, double rate = 0, std::uint8_t hardware = 2)
        : device_(model.Device()) {
        static int serial = 0;
        id_ = device_.SimPlug("SIMW" + std::to_string(++serial), tag, hardware);
        if (rate > 0) device_.SimStartStream(id_, rate, 100.0, 2.0);
    }
    ~Meter() { Unplug(); }
    void Unplug() {
        if (!id_) return;
        device_.SimStopStream(id_);
        device_.SimUnplug(id_);
        id_ = 0;
    }

private:
    TSorvikDevice& device_;
    int id_ = 0;
};

// Starts measuring into a new measurement (the window's own start command).
TEnergy* StartMeasuring(TErgoluxModel_Main& window) {
    TEnergy* m = window.ErzeugeNeueMessung();
    window.MessChange(m);
    window.actStartStopExecute();
    return m;
}

// Message boxes that fail: a failure in the middle of opening a batch of files.
class FailingMessages : public ScriptedUserInterface {
public:
    void ShowMessage(const std::string&, const std::string&, DialogIcon) override {
        throw std::runtime_error("the message box failed");
    }
};

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    std::unique_ptr<TErgoluxModel_Main> window;

    TErgoluxModel& model() { return *window->Model(); }

    void open() {
        window = ergolux::test::MakeWindow(ui);
        QVERIFY(window->Created());
        QVERIFY(ergolux::test::ShowAndWait(*window));
    }

    // Ends measuring and closes without saving.
    void finish() {
        if (!window) return;
        if (window->Model() && model().Measuring()) model().ActivateMeasuring(false);
        ui.answers.assign(20, DialogResult::No);
        window->close();
        window.reset();
        ui = ScriptedUserInterface();
    }

private Q_SLOTS:
    void init() {
        ergolux::test::ForgetSettings();
        open();
    }
    void cleanup() { finish(); }

    void compactModeIsSmallAndKeepsTheChartSize() {
        window->resize(900, 650);
        Pump(50);
        QCOMPARE(model().Settings().ChartModeWidth, 900);
        QCOMPARE(model().Settings().ChartModeHeight, 650);

        window->ToggleChartMode(false);
        Pump(50);
        QCOMPARE(window->size(), window->CompactSize());
        QVERIFY(window->width() >= 310 && window->height() >= 200);
        QCOMPARE(window->minimumSize(), window->maximumSize());  // not resizable
        QVERIFY(!model().Settings().ChartMode);
        QVERIFY(!window->Actions().mnFile->menuAction()->isVisible());
        QVERIFY(window->Values().pnlCurrValue->isVisible());
        QVERIFY(window->Values().pnlRange->isVisible());
        QVERIFY(!window->Chart().isVisible());
        QVERIFY(!window->Tree().isVisible());
        QCOMPARE(window->Actions().actShowGraph->text(), QStringLiteral("Show graph"));
        // The compact size is never stored as the chart mode's.
        QCOMPARE(model().Settings().ChartModeWidth, 900);
        QCOMPARE(model().Settings().ChartModeHeight, 650);

        window->Actions().actShowGraph->trigger();
        Pump(50);
        QVERIFY(window->ChartModeOn());
        QCOMPARE(window->size(), QSize(900, 650));
        QVERIFY(window->Chart().isVisible());
        QVERIFY(window->Actions().mnFile->menuAction()->isVisible());
        QCOMPARE(window->Actions().actShowGraph->text(), QStringLiteral("Hide graph"));
    }

    void chartModeSurvivesARestart() {
        // Within the offscreen screen (800 x 600): a saved size larger than the screen comes
        // back shrunk onto it.
        window->resize(780, 560);
        window->ToggleChartMode(false);
        finish();
        open();
        QVERIFY(!window->ChartModeOn());
        QCOMPARE(window->size(), window->CompactSize());
        window->ToggleChartMode(true);
        QCOMPARE(window->size(), QSize(780, 560));
    }

    void maximisedStoresOnlyTheFlag() {
        window->resize(870, 640);
        Pump(50);
        window->showMaximized();
        QVERIFY(WaitUntil([&] { return window->isMaximized(); }));
        Pump(50);
        QVERIFY(model().Settings().Maximized);
        QCOMPARE(model().Settings().ChartModeWidth, 870);
        QCOMPARE(model().Settings().ChartModeHeight, 640);
    }

    // Without a meter Start cannot work: it looks disabled, says why, and the title says so from
    // the start; with a meter it looks enabled again.
    void startWithoutAMeterLooksDisabledAndSaysWhy() {
        QCOMPARE(window->windowTitle(), QStringLiteral("Ergolux: no device"));
        window->UpdateActions();
        QPushButton* start = window->Values().btnStartStop;
        QVERIFY(!start->isEnabled());
        QCOMPARE(start->toolTip(), QStringLiteral("No meter connected"));
        const QPalette p = start->palette();
        QVERIFY(p.color(QPalette::Disabled, QPalette::ButtonText) != p.color(QPalette::Active, QPalette::ButtonText));
        QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText),
                 QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));
        Meter meter(model(), "Bench 8", 0, 1);
        QVERIFY(WaitUntil([&] {
            window->UpdateActions();
            return start->isEnabled();
        }));
        QVERIFY(start->toolTip().isEmpty());
        QCOMPARE(start->palette().color(QPalette::Active, QPalette::ButtonText), QColor(0, 128, 0));
    }

    // A batch of files whose opening fails half way leaves the live display drawing: the batch's
    // re-entry flag is given back on every way out.
    void failedBatchOpenLeavesTheLiveDisplayDrawing() {
        finish();
        FailingMessages failing;
        window = ergolux::test::MakeWindow(failing);
        QVERIFY(window->Created());
        QVERIFY(ergolux::test::ShowAndWait(*window));
        const std::string damaged = (ergolux::test::GuiPrivateFolders() / "damaged.kiv").string();
        std::ofstream(damaged) << "not a measurement";
        bool thrown = false;
        try {
            window->OpenMeasurementFiles({QString::fromStdString(damaged)});
        } catch (const std::exception&) {
            thrown = true;
        }
        QVERIFY(thrown);
        {
            Meter meter(model(), "Laser", 2000);
            QVERIFY(WaitUntil([&] { return model().IsConnected(); }));
            TEnergy* m = StartMeasuring(*window);
            QVERIFY(m && model().Measuring());
            QVERIFY(WaitUntil([&] { return m->Count() > 50; }));
            window->DisplayCycle();
            QVERIFY2(window->Live().LastDrawnCount() > 50, qPrintable(QString::number(window->Live().LastDrawnCount())));
            model().ActivateMeasuring(false);
        }
        finish();  // before the failing messages go
    }

    // Every panel's text is whole and apart from the others, at the default width while
    // measuring and in the compact window: a message that does not fit beside the others goes to
    // a row of its own.
    void statusMessagesAreReadableAtEverySize_data() {
        QTest::addColumn<bool>("chartMode");
        QTest::newRow("default 850 px") << true;
        QTest::newRow("compact") << false;
    }
    void statusMessagesAreReadableAtEverySize() {
        QFETCH(bool, chartMode);
        window->resize(850, 700);
        window->ToggleChartMode(chartMode);
        TStatusPanels& status = window->StatusPanels();
        status.SetText(0, QStringLiteral("Scale: 1.000     "));
        status.SetText(1, QStringLiteral("CPU usage: 55% RefreshInterval: 1000 ms Free RAM: 22232 MB"));
        status.SetText(2, QStringLiteral("14.12.2026 22:51:06 - Elapsed: 00:00:10     "));
        status.SetText(3, QStringLiteral("The measurement being recorded cannot be cleared."));
        Pump(100);
        std::vector<QRect> shown;
        for (int i = 0; i < TStatusPanels::PanelCount; ++i) {
            QLabel* p = status.Panel(i);
            const int need = p->fontMetrics().horizontalAdvance(p->text().trimmed());
            // Whole on one line, or wrapped into lines that all have room.
            QVERIFY2(p->width() >= need || (p->width() >= status.width() - 10 && p->height() >= p->heightForWidth(p->width())),
                     qPrintable(QStringLiteral("panel %1: %2 < %3").arg(i).arg(p->width()).arg(need)));
            const QRect r(p->mapTo(window.get(), QPoint(0, 0)), p->size());
            QVERIFY2(window->rect().contains(r), qPrintable(QStringLiteral("panel %1 outside the window").arg(i)));
            for (const QRect& other : shown) QVERIFY2(!r.intersects(other), qPrintable(QStringLiteral("panel %1").arg(i)));
            shown.push_back(r);
        }
        QVERIFY(window->grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/status-%1.png").arg(chartMode ? "850" : "compact")));
        window->ToggleChartMode(true);
    }

    void titleAndDeviceMenuFollowTheMeter() {
        QMenu* devices = window->Actions().mnDeviceList;
        QVERIFY(!devices->menuAction()->isVisible());
        auto meter = std::make_unique<Meter>(model(), "Bench 7", 0, 1);
        QVERIFY(WaitUntil([&] { return window->windowTitle() == QStringLiteral("Ergolux: Bench 7"); }));
        QVERIFY(devices->menuAction()->isVisible());
        const QList<QAction*> items = devices->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0]->text(), QStringLiteral("Disconnect"));
        QCOMPARE(items[1]->text(), QStringLiteral("Bench 7"));
        QVERIFY(items[1]->isChecked());
        QVERIFY(!items[1]->isEnabled());
        QVERIFY(window->Values().rbRange[4]->isHidden());  // the smaller model has four ranges
        meter->Unplug();
        QVERIFY(WaitUntil([&] { return window->windowTitle() == QStringLiteral("Ergolux: no device"); }));
        QVERIFY(!devices->menuAction()->isVisible());
    }

    void closingWhileMeasuringAndAnsweringNoKeepsMeasuring() {
        Meter meter(model(), "Laser", 2000);
        QVERIFY(WaitUntil([&] { return model().IsConnected(); }));
        TEnergy* m = StartMeasuring(*window);
        QVERIFY(model().Measuring());
        QVERIFY(WaitUntil([&] { return m->Count() > 100; }));

        // The status bar shows the scale and the elapsed time, each whole.
        TStatusPanels& status = window->StatusPanels();
        QVERIFY(WaitUntil([&] { return status.Text(0).startsWith(QStringLiteral("Scale: 1.000")); }));
        QVERIFY(status.Text(2).contains(QStringLiteral(" - Elapsed: 00:00:")));
        Pump(100);
        for (int i : {0, 2}) {
            QLabel* p = status.Panel(i);
            QVERIFY(p->width() >= p->fontMetrics().horizontalAdvance(p->text().trimmed()));
        }
        // Apart (side by side, or in rows when the bar is too narrow for both).
        QVERIFY(!status.Panel(2)->geometry().intersects(status.Panel(0)->geometry()));

        ui.answers = {DialogResult::No};
        QVERIFY(!window->close());
        QCOMPARE(ui.questions.size(), 1u);
        QCOMPARE(ui.questions[0].caption, std::string("Confirm"));
        QCOMPARE(ui.questions[0].text, std::string("Do you want to stop the current measurement?"));
        QVERIFY(window->isVisible());
        QVERIFY(model().Measuring());
        const int before = m->Count();
        QVERIFY(WaitUntil([&] { return m->Count() > before + 100; }));  // still recording

        // Yes stops; the save question after it (No) lets the window close.
        ui.answers = {DialogResult::Yes, DialogResult::No};
        model().Settings().OpenSaveDialogOnFinish = false;
        QVERIFY(window->close());
        QVERIFY(!model().Measuring());
    }

    void onlyTheMainShotsCellIsRefreshedAtMostTenTimesASecond() {
        Meter meter(model(), "Laser", 5000);
        QVERIFY(WaitUntil([&] { return model().IsConnected(); }));
        TEnergy* other = window->ErzeugeNeueMessung();
        TEnergy* m = StartMeasuring(*window);
        QVERIFY(m != other && model().Measuring());
        QVERIFY(WaitUntil([&] { return m->Count() > 0; }));
        TMeasurementTreeModel& tree = window->TreeModel();
        // The window's own full repaints (display cycles, commands) are not what is counted.
        window->DrawingTimer().stop();
        Pump(300);
        QSignalSpy changed(&tree, &QAbstractItemModel::dataChanged);
        QElapsedTimer clock;
        clock.start();
        Pump(2000);
        const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
        QVERIFY(changed.count() >= 5);
        QVERIFY2(changed.count() <= seconds * 10 + 1, qPrintable(QString::number(changed.count())));
        const int row = tree.RowOf(m);
        for (const QList<QVariant>& args : changed) {
            QCOMPARE(args[0].toModelIndex(), tree.index(row, TMeasurementTreeModel::colShots));
            QCOMPARE(args[1].toModelIndex(), tree.index(row, TMeasurementTreeModel::colShots));
        }
        QCOMPARE(tree.data(tree.index(row, TMeasurementTreeModel::colShots)).toString().toInt() > 0, true);
    }

    void deleteClearsTheMainMeasurementOnlyWhenNotRecording() {
        ergolux::test::TempFolder folder("ergolux-gui-delete");
        ergolux::test::WriteMeasurement(folder / "one.kiv", 50);
        ergolux::test::WriteMeasurement(folder / "two.kiv", 60);
        window->OpenMeasurementFiles(
            {QString::fromStdString(folder / "one.kiv"), QString::fromStdString(folder / "two.kiv")});
        QCOMPARE(model().MeasurementCount(), 2);
        TEnergy* main = model().MainMeasurement();
        TEnergy* first = model().Measurement(0);
        QCOMPARE(main->Count(), 60);           // the last one opened
        window->Tree().FocusAndSelect(first);  // a comparison row is selected
        QTest::keyClick(&window->Tree(), Qt::Key_Delete);
        QCOMPARE(main->Count(), 0);
        QCOMPARE(first->Count(), 50);

        Meter meter(model(), "Laser", 1000);
        QVERIFY(WaitUntil([&] { return model().IsConnected(); }));
        window->actStartStopExecute();
        QVERIFY(model().Measuring());
        QVERIFY(WaitUntil([&] { return main->Count() > 10; }));
        QTest::keyClick(&window->Tree(), Qt::Key_Delete);
        QVERIFY(main->Count() > 10);  // the recording is never thrown away
    }

    void filesAreReadAndWrittenWhilePulsesArrive() {
        ergolux::test::TempFolder folder("ergolux-gui-files");
        const std::string big = folder / "big.kiv";
        ergolux::test::WriteMeasurement(big, 3000000);
        Meter meter(model(), "Laser", 5000);
        QVERIFY(WaitUntil([&] { return model().IsConnected(); }));
        TEnergy* m = StartMeasuring(*window);
        QVERIFY(WaitUntil([&] { return m->Count() > 0; }));

        // Seen from a timer of the main thread while the file is read.
        std::vector<int> counts;
        bool progressShown = false, busy = false;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, [&] {
            counts.push_back(m->Count());
            progressShown = progressShown || qobject_cast<TProgress_window*>(QApplication::activeModalWidget());
            busy = busy || window->AnyBusy();
        });
        probe.start();
        TEnergy* loaded = window->OpenMeasurementFile(QString::fromStdString(big));
        probe.stop();
        QVERIFY(loaded);
        QCOMPARE(loaded->Count(), 3000000);
        QVERIFY(progressShown);
        QVERIFY(busy);
        QVERIFY2(counts.size() >= 3, "the main thread kept running while the file was read");
        QVERIFY(counts.back() > counts.front());  // pulses kept arriving
        QCOMPARE(model().MainMeasurement(), m);   // measuring: the recording stays the main one

        // The user's save of the recording, on a worker thread, while it goes on recording.
        counts.clear();
        bool saveDisabled = false, mainBusy = false;
        connect(&probe, &QTimer::timeout, [&] {
            window->UpdateActions();
            saveDisabled = saveDisabled || !window->Actions().actSave->isEnabled();
            mainBusy = mainBusy || window->IsBusy(m);
        });
        std::string error;
        probe.start();
        QVERIFY(window->RunSave(*loaded, folder / "copy.kiv", error));
        probe.stop();
        QVERIFY(std::filesystem::exists(folder / "copy.kiv"));
        QVERIFY(counts.size() >= 2);
        QVERIFY(counts.back() > counts.front());
        QVERIFY(!mainBusy);  // only the measurement being saved is busy

        // A short recording may be saved before the probe fires twice: the pulses that arrive
        // meanwhile are looked for afterwards.
        const int countAtSave = m->Count();
        probe.setInterval(0);  // every turn of the save's event loop
        probe.start();
        QVERIFY(window->RunSave(*m, folder / "recording.kiv", error));
        probe.stop();
        QVERIFY(mainBusy);
        QVERIFY(saveDisabled);
        QVERIFY(!window->IsBusy(m));
        QVERIFY(WaitUntil([&] { return m->Count() > countAtSave; }));  // the recording goes on
    }

    void closingWhileAFileIsWrittenWaitsForIt() {
        ergolux::test::TempFolder folder("ergolux-gui-close");
        ergolux::test::WriteMeasurement(folder / "big.kiv", 1000000);
        window->OpenMeasurementFiles({QString::fromStdString(folder / "big.kiv")});
        TEnergy* m = model().MainMeasurement();
        QVERIFY(m);
        bool refused = false;
        QTimer during;
        during.setInterval(5);
        connect(&during, &QTimer::timeout, [&] {
            if (!window->IsBusy(m)) return;
            during.stop();
            refused = !window->close();  // a session that ends, while the save runs
        });
        during.start();
        std::string error;
        QVERIFY(window->RunSave(*m, folder / "copy.kiv", error));
        QVERIFY(refused);
        QVERIFY(WaitUntil([&] { return !window->isVisible(); }));  // closed once the save was done
        QVERIFY(std::filesystem::exists(folder / "copy.kiv"));
    }

    void keypadPlusAndMinusCycleTheAveraging() {
        QCOMPARE(model().AverageCount(), 10);
        QWidget* target = window->Values().edtFirst;
        target->setFocus();
        QApplication::setActiveWindow(window.get());
        QVERIFY(WaitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(model().AverageCount(), 1);  // wraps around
        QCOMPARE(window->Values().lblAverage->text(), QStringLiteral("1"));
        QTest::keyClick(focus, Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(model().AverageCount(), 10);
    }

    void balloonReportsShowAsToolTips() {
        ErrorHandler().LogInformation(rmBalloon, "TTest", "the meter was unplugged");
        QVERIFY(WaitUntil([] { return QToolTip::isVisible(); }, 10000));
        QVERIFY(QToolTip::text().contains(QStringLiteral("the meter was unplugged")));
        QToolTip::hideText();
    }

    void workerLoopsReportFailuresAndEnd() {
        TWorkerLoop loop("TTestThread");
        int cycles = 0;
        std::atomic<int> offThread{0};
        loop.OffThreadWork = [&] { ++offThread; };
        loop.Cycle = [&] {
            ++cycles;
            if (cycles == 2) throw std::runtime_error("chart gone");
        };
        QSignalSpy failed(&loop, &TWorkerLoop::Failed);
        loop.Start();
        QVERIFY(loop.ThreadId() > 0);
        loop.Wake();
        QVERIFY(WaitUntil([&] { return cycles == 1; }));
        loop.Wake();
        QVERIFY(WaitUntil([&] { return failed.count() == 1; }));
        QCOMPARE(failed[0][0].toString(), QStringLiteral("TTestThread.Execute() Error: chart gone"));
        loop.Wake();  // a failed cycle does not end the loop
        QVERIFY(WaitUntil([&] { return cycles == 3; }));
        QCOMPARE(offThread.load(), 3);
        loop.Wake();
        loop.Stop();  // returns once the loop has ended; a cycle asked for does not run any more
        Pump(100);
        QVERIFY(cycles <= 4);
        const int after = cycles;
        loop.Wake();
        Pump(100);
        QCOMPARE(cycles, after);
        QVERIFY(ergolux::test::LogText().find("Create()                       Thread 0x") != std::string::npos);
    }

    // Every handler's failure goes through one helper: it stops there, and the log names the
    // procedure by the code table (what a failure was, also when it is no std::exception).
    void handlerFailuresAreLoggedWithTheirProcedure() {
        struct Case {
            TProcedure procedure;
            std::function<void()> handler;
            std::string line;
        };
        const Case cases[] = {
            {TProcedure::MessChange, [] { throw std::runtime_error("disk gone"); }, "Errorcode: 524 MessChange disk gone"},
            {TProcedure::ToggleTimePulseBased, [] { throw 7; },
             "Errorcode: 545 ToggleTimePulseBased unknown exception"},
        };
        for (const Case& c : cases) {
            bool ranOn = false;
            RunLogged(c.procedure, [&] {
                c.handler();
                ranOn = true;
            });
            QVERIFY(!ranOn);
            QVERIFY2(ergolux::test::LogText().find(c.line) != std::string::npos, c.line.c_str());
        }
    }

    void windowClosesItsLoopsAndLogsThem() {
        const pid_t display = window->DisplayLoop().ThreadId();
        window->close();
        QVERIFY(!window->DisplayLoop().Running());
        QVERIFY(!window->ResourceLoop().Running());
        const std::string log = ergolux::test::LogText();
        QVERIFY(log.find("fDisplayThread   Thread 0x" + HexId(display) + " beendet.") != std::string::npos);
        QVERIFY(log.find("fResourcesThread Thread 0x") != std::string::npos);
    }

    void renderBothLayouts() {
        ergolux::test::TempFolder folder("ergolux-gui-render");
        ergolux::test::WriteMeasurement(folder / "render.kiv", 100000, "Render", true);
        Meter meter(model(), "Simulated", 1000);
        QVERIFY(WaitUntil([&] { return model().IsConnected() && model().Frequency() > 0; }));
        window->resize(1024, 760);
        window->OpenMeasurementFiles({QString::fromStdString(folder / "render.kiv")});
        Pump(1500);
        const QString dir = QStringLiteral(ERGOLUX_RENDER_DIR);
        QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow-chart.png")));
        window->ToggleChartMode(false);
        Pump(300);
        QVERIFY(window->grab().save(dir + QStringLiteral("/mainwindow-compact.png")));
        window->ToggleChartMode(true);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
