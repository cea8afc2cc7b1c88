// How long the main window's commands hold up its main thread with a long measurement open:
// opening the file, switching the chart to the time axis and back, zooming into a rectangle and
// undoing it, the zoom buttons, dragging a cursor, "Set cursors to min/max" (statistics over the
// visible range), a chart rebuild and the average and deviation curves, each followed by the
// drawing it causes. For each command: the time the main thread was busy with it (the stall the
// user sees) and the longest lateness of a 10 ms timer meanwhile (the longest the window stood
// still). The yardstick, one `ergolux-cli stats` pass over the same file, is timed by the script
// that runs this (window_commands.sh).
//   bench_window_commands FILE.kiv [width=1600] [height=1000]
// Runs on the offscreen platform when no display is set. Everything the window writes goes to the
// folders the environment names (the script gives it private ones). With ERGOLUX_BENCH_PICTURES
// naming a folder, the window's picture after each command is saved there (NN-command.png), to
// look at what the commands drew.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>

#include "gui/chart/chart_cursors.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/mainwindow/chart_commands.h"
#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/program_entry.h"
#include "model/ergolux_model.h"

using namespace ergolux;

namespace {

// Notes how late a 10 ms timer fires: the longest time the main thread did not come back to its
// event loop.
class LatenessProbe : public QObject {
public:
    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            worst_ = std::max(worst_, clock_.elapsed() - 10);
            clock_.restart();
        });
    }
    void Start() {
        worst_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 Stop() {
        timer_.stop();
        return std::max<qint64>(worst_, clock_.elapsed() - 10);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ = 0;
};

// Processor time the calling thread has used, in milliseconds.
double ThreadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Lets the window finish what the command left to the event loop (drawing, queued work) until
// nothing happens for a while. Work is told by the processor time it takes: on a loaded machine
// the wall clock of an empty pass through the event loop can exceed any bound.
void Settle(int quietMs = 200) {
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs) {
        const double before = ThreadMilliseconds();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ThreadMilliseconds() - before > 2.0) quiet.restart();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.kiv [width] [height]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AdoptNumberFormat();
    QApplication::setApplicationName(QStringLiteral("Ergolux"));
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int width = argc > 2 ? std::atoi(argv[2]) : 1600;
    const int height = argc > 3 ? std::atoi(argv[3]) : 1000;

    TErgoluxModel_Main window;
    if (!window.Created()) return 1;
    window.resize(width, height);
    window.show();
    while (!window.IsReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();

    const QString pictures = qEnvironmentVariable("ERGOLUX_BENCH_PICTURES");
    int commandNumber = 0;
    LatenessProbe probe;
    std::printf("%-28s %12s %14s\n", "command", "busy [ms]", "longest [ms]");
    auto measure = [&](const char* name, const std::function<void()>& command) {
        probe.Start();
        QElapsedTimer busy;
        busy.start();
        command();
        // The drawing the command asked for, done now rather than at the next idle moment.
        window.repaint();
        const qint64 ms = busy.elapsed();
        Settle();
        const qint64 longest = probe.Stop();
        std::printf("%-28s %12lld %14lld\n", name, static_cast<long long>(ms), static_cast<long long>(longest));
        std::fflush(stdout);
        if (!pictures.isEmpty()) {
            const QString tag = QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-'));
            window.grab().save(QStringLiteral("%1/%2-%3.png").arg(pictures).arg(++commandNumber, 2, 10, QLatin1Char('0')).arg(tag));
        }
    };

    measure("open", [&] { window.OpenMeasurementFiles({file}); });
    TEnergy* main = window.Model()->MainMeasurement();
    if (!main || main->Count() == 0) {
        std::fprintf(stderr, "%s: not opened\n", argv[1]);
        return 1;
    }
    std::printf("# %d pulses, window %dx%d\n", main->Count(), width, height);
    TMainChart& chart = window.Chart();
    QWidget* canvas = chart.fChart->canvas();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    };
    const QRect r = canvas->rect();
    for (int round = 0; round < 2; ++round) {
        measure("time axis", [&] { window.ChartCommands().ToggleTimePulseBased(true); });
        measure("zoom rectangle (time)", [&] {
            drag(r.topLeft() + QPoint(r.width() / 3, 5), r.bottomRight() - QPoint(r.width() / 3, 5));
        });
        measure("undo zoom (time)", [&] { drag(r.bottomRight() - QPoint(20, 20), r.topLeft() + QPoint(20, 20)); });
        measure("pulse axis", [&] { window.ChartCommands().ToggleTimePulseBased(false); });
    }
    measure("zoom in button", [&] { window.ChartCommands().ZoomIn(); });
    measure("zoom out button", [&] { window.ChartCommands().ZoomOut(); });
    measure("zoom rectangle", [&] {
        drag(r.topLeft() + QPoint(r.width() / 4, 5), r.bottomRight() - QPoint(r.width() / 4, 5));
    });
    measure("undo zoom", [&] { drag(r.bottomRight() - QPoint(20, 20), r.topLeft() + QPoint(20, 20)); });
    measure("cursor drag", [&] {
        chart.Cursors().DragTo(TChartCursors::Right, QPoint(r.width() * 2 / 3, r.height() / 2));
    });
    measure("cursors to min/max", [&] { window.Actions().actSetCursorMinMax->trigger(); });
    measure("average curves", [&] { window.Actions().actAverage->trigger(); });
    measure("deviation curve", [&] { window.Actions().actStdDev->trigger(); });
    measure("time axis with curves", [&] { window.ChartCommands().ToggleTimePulseBased(true); });
    measure("pulse axis with curves", [&] { window.ChartCommands().ToggleTimePulseBased(false); });
    measure("rebuild", [&] { window.RebuildChart(); });
    // The window left alone: the processor time it takes in 3 s (it should take almost none).
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QTest::qWait(3000);
    getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::printf("idle: %.0f %% of a core\n", 100.0 * (seconds(after) - seconds(before)) / 3.0);
    return 0;
}
