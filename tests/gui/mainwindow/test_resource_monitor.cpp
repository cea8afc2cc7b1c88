// Resource monitoring of the main window with the kernel's figures replaced by files of the test:
// the memory-shortage save while measuring (just below and at the limit), status panel 1, the
// drawing interval lengthened when drawing is slow, and the info window's resource lines.

#include <QPlainTextEdit>
#include <QThread>

#include <qwt_plot_item.h>

#include <filesystem>

#include "binding/sorvik_device.h"
#include "data/energy.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/dialogs/splash_screen_ergolux_form.h"
#include "gui/mainwindow/resource_monitor.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/mainwindow/live_display.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "support/test_files.h"

using namespace ergolux;
using ergolux::test::WaitUntil;
using ergolux::testing::ScriptedUserInterface;
namespace fs = std::filesystem;

namespace {

// /proc and /sys as the probe reads them, with freeMB of available memory.
struct FakeKernel {
    ergolux::test::TempFolder folder{"ergolux-fake-proc"};
    explicit FakeKernel(long long freeMB) {
        fs::create_directories(folder / "self");
        ergolux::test::WriteFile(folder / "self/stat",
                                 "42 (ergolux) S 1 42 42 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 4 0 100 1000 200\n");
        ergolux::test::WriteFile(
            folder / "self/status",
            "VmSize:\t  204800 kB\nVmRSS:\t   51200 kB\nRssAnon:\t   40960 kB\nVmSwap:\t       0 kB\n");
        ergolux::test::WriteFile(folder / "meminfo", "MemTotal:       8388608 kB\nMemFree:  1000 kB\nMemAvailable:   " +
                                                         std::to_string(freeMB * 1024) +
                                                         " kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
        ergolux::test::WriteFile(folder / "cpufreq", "2400000\n");
    }
    std::unique_ptr<TResourceCheck> Probe() {
        TResourceCheck::Sources s;
        s.procSelf = folder / "self";
        s.procRoot = folder.path();
        s.cpuFreq = folder / "cpufreq";
        return std::make_unique<TResourceCheck>(s);
    }
};

// A chart item that takes its time to paint, as a slow graphics system would.
class SlowPaint : public QwtPlotItem {
public:
    void draw(QPainter*, const QwtScaleMap&, const QwtScaleMap&, const QRectF&) const override { QThread::msleep(60); }
};

}  // namespace

class TestResourceMonitor : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    std::unique_ptr<TErgoluxModel_Main> window;
    TErgoluxModel& model() { return *window->Model(); }

    // A new main measurement on a chart slow to paint, through 11 display cycles of 10 pulses.
    bool drawSlowly() {
        TEnergy* m = window->ErzeugeNeueMessung();
        if (!m) return false;
        window->MessChange(m);
        auto* slow = new SlowPaint;
        slow->attach(window->Chart().fChart);
        for (int cycle = 0; cycle < 11; ++cycle) {
            for (int i = 0; i < 10; ++i) m->AddValue(100.0f, 46000.5 + (cycle * 10 + i) / 86400000.0);
            window->DisplayCycle();
        }
        return true;
    }

private Q_SLOTS:
    void init() {
        ergolux::test::ForgetSettings();
        window = ergolux::test::MakeWindow(ui);
        QVERIFY(window->Created());
        QVERIFY(ergolux::test::ShowAndWait(*window));
        // The window's own cycles must not run between the test's steps.
        window->ResourceTimer().stop();
    }
    void cleanup() {
        if (model().Measuring()) model().ActivateMeasuring(false);
        ui.answers.assign(20, DialogResult::No);
        window->close();
        window.reset();
    }

    void memoryShortageSavesTheRecording_data() {
        QTest::addColumn<int>("freeMB");
        QTest::addColumn<bool>("saved");
        // 1 000 000 pulses need 60 MB by the estimate; a fifth of that is 12 MB.
        QTest::newRow("11 MB free") << 11 << true;
        QTest::newRow("12 MB free") << 12 << false;
    }
    void memoryShortageSavesTheRecording() {
        QFETCH(int, freeMB);
        QFETCH(bool, saved);
        TSorvikDevice& device = model().Device();
        const int id = device.SimPlug("SIMR1", "Bench", 2);
        QVERIFY(WaitUntil([&] { return model().IsConnected(); }));
        window->actStartStopExecute();
        QVERIFY(model().Measuring());
        TEnergy* main = model().MainMeasurement();
        std::vector<float> energies(1000000, 100.0f);
        std::vector<double> times(energies.size());
        for (std::size_t i = 0; i < times.size(); ++i) times[i] = 46000.5 + static_cast<double>(i) / 86400000.0;
        main->AddValues(energies, times);

        FakeKernel kernel(freeMB);
        window->Resources().SetResourceCheck(kernel.Probe());
        const int savesBefore = model().MemShortageSaveCount();
        window->ResourceCycle();
        QCOMPARE(model().MemShortageSaveCount() - savesBefore, saved ? 1 : 0);
        QCOMPARE(main->Count(), saved ? 0 : 1000000);
        QVERIFY(model().Measuring());  // acquisition goes on into the emptied series
        if (!saved)
            QVERIFY2(window->StatusPanels().Text(1).endsWith(QStringLiteral(" ms Free RAM: 12 MB (60)     ")),
                     qPrintable(window->StatusPanels().Text(1)));
        QVERIFY(window->StatusPanels().Text(1).startsWith(QStringLiteral("CPU usage: ")));
        model().ActivateMeasuring(false);
        device.SimUnplug(id);
    }

    // Display cycles that take most of the drawing interval (a chart slow to paint) lengthen it
    // at the next resource log line, and only then.
    void slowDrawingLengthensTheDrawingInterval() {
        FakeKernel kernel(4096);
        window->Resources().SetResourceCheck(kernel.Probe());
        window->ResourceTimer().stop();  // the cycles below are the only ones
        window->DrawingTimer().stop();
        window->DrawingTimer().setInterval(50);  // a 60 ms paint is above 80 % of it
        QVERIFY(drawSlowly());
        window->ResourceCycle();
        QCOMPARE(window->DrawingTimer().interval(), 150);
        QVERIFY(ergolux::test::LogText().find("tmrZeichen.Interval increased to 150") != std::string::npos);
        // Within five minutes of the last log line nothing changes.
        window->ResourceCycle();
        QCOMPARE(window->DrawingTimer().interval(), 150);
        QCOMPARE(window->StatusPanels().Text(1),
                 QStringLiteral("CPU usage: 0% RefreshInterval: 150 ms Free RAM: 4096 MB     "));
    }

    // What the user waits for is the picture: a display cycle's time includes painting the chart,
    // so that a chart slow to paint lengthens the drawing interval.
    void displayCycleTimeIncludesThePainting() {
        QVERIFY(drawSlowly());
        QVERIFY2(window->Live().AverageCycleMs() >= 50, qPrintable(QString::number(window->Live().AverageCycleMs())));
    }

    void infoWindowShowsTheResourceLines() {
        FakeKernel kernel(4096);
        window->Resources().SetResourceCheck(kernel.Probe());
        TSplashScreenErgoluxForm& info = window->InfoForm();
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        window->ResourceCycle();
        const QStringList lines = info.ResourceText().split(QChar(0x00A7));
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Curr. CPU frequency  2400 MHz")), qPrintable(lines[0]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("Phys. memory usage   ")), qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(QStringLiteral(" KB (0")), qPrintable(lines[2]));  // 50 MB of 8 GB: 0.6 %
        QVERIFY(WaitUntil([&] { return info.mmoResources->toPlainText().split(QLatin1Char('\n')).size() == 5; }));
        QVERIFY(info.grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/info-window-resources.png")));
        info.hide();
    }
};

ERGOLUX_GUI_TEST_MAIN(TestResourceMonitor)
#include "test_resource_monitor.moc"
