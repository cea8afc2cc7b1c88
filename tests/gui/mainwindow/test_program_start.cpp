// The program's start: the command line, a missing driver library, the one instance per user, a
// second start with files (a real second process) and without, hand-overs that arrive while a
// file is being opened.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTimer>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "binding/sorvik_device.h"
#include "gui/mainwindow/command_line.h"
#include "gui/mainwindow/measurement_preload.h"
#include "gui/mainwindow/measurement_tree.h"
#include "gui/mainwindow/measurement_tree_model.h"
#include "gui/mainwindow/single_instance.h"
#include "gui_test_support.h"
#include "model/auto_save_journal.h"
#include "model/ergolux_model.h"
#include "support/test_files.h"

using namespace ergolux;
using ergolux::test::WaitUntil;
using ergolux::testing::ScriptedUserInterface;

namespace {

// Runs the program; the exit code, or -1 when it did not end in time.
struct Run {
    // Stays -1 when the run is killed for taking too long or does not end normally.
    int exitCode = -1;
    QString out, err;
};
// Starts ERGOLUX_BINARY with these arguments, in workingFolder when one is given, and waits up to
// 120000 ms through WaitUntil. On a time-out it kills the process, waits for its end, and returns
// -1 without reading its output.
Run RunProgram(const QStringList& arguments, const QString& workingFolder = QString(),
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty()) p.setWorkingDirectory(workingFolder);
    p.start(QStringLiteral(ERGOLUX_BINARY), arguments);
    Run r;
    // Events keep flowing meanwhile: the running instance in this process answers the hand-over.
    if (!WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // An abnormal end, such as a crash, also counts as -1, because exitCode means something only
    // after a normal exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

}  // namespace

class TestProgramStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts without stored settings.
    void init() { ergolux::test::ForgetSettings(); }

    // Each row gives the arguments and either the summary that commandLine builds from the parse
    // or "error" when Parse throws TCommandLineError.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");  // a summary, or "error"
        QTest::newRow("nothing") << QStringList{} << "files=0";
        QTest::newRow("files") << QStringList{"a.kiv", "b c.kiv"} << "files=2";
        QTest::newRow("simulate default") << QStringList{"--simulate"} << "rate=1000";
        QTest::newRow("simulate rate") << QStringList{"--simulate=2500"} << "rate=2500";
        // Bare "--simulate" takes the default rate and leaves "x.kiv" as a file.
        QTest::newRow("simulate takes no next argument") << QStringList{"--simulate", "x.kiv"} << "rate=1000 files=1";
        QTest::newRow("record") << QStringList{"--record", "out.kiv", "--seconds=10"} << "record=out.kiv seconds=10";
        // After "--" every argument is a file, even one that reads like an option.
        QTest::newRow("file after --") << QStringList{"--", "--simulate"} << "files=1";
        QTest::newRow("zero rate") << QStringList{"--simulate=0"} << "error";
        QTest::newRow("rate no number") << QStringList{"--simulate=fast"} << "error";
        QTest::newRow("seconds without record") << QStringList{"--seconds=3"} << "error";
        QTest::newRow("record without file") << QStringList{"--record"} << "error";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "error";
    }
    // Lists the rate, record and seconds, each only when set and in that order. "files=N" is added
    // when there are files or nothing else was listed, so no arguments give "files=0" and
    // {"--simulate", "x.kiv"} gives "rate=1000 files=1".
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QString got;
        try {
            const TCommandLine cl = TCommandLine::Parse(arguments);
            QStringList parts;
            if (cl.simulateRate) parts << QStringLiteral("rate=%1").arg(*cl.simulateRate);
            if (!cl.recordTo.isEmpty()) parts << QStringLiteral("record=") + cl.recordTo;
            if (cl.recordSeconds) parts << QStringLiteral("seconds=%1").arg(*cl.recordSeconds);
            if (!cl.files.isEmpty() || parts.isEmpty()) parts << QStringLiteral("files=%1").arg(cl.files.size());
            got = parts.join(QLatin1Char(' '));
        } catch (const TCommandLineError&) {
            got = QStringLiteral("error");
        }
        QCOMPARE(got, expected);
    }

    // createModel builds a device from a library path that does not exist and returns no model.
    // ProgramEntry must then end with 1 and give exactly one error message with the caption
    // "Ergolux". No top-level widget may be visible, so no window was shown.
    void missingDriverLibraryEndsWithoutWindow() {
        ScriptedUserInterface ui;
        TProgramEnvironment env;
        env.ui = &ui;
        env.instanceFolder = QString::fromStdString((ergolux::test::GuiPrivateFolders() / "run-missing").string());
        env.createModel = [](IUserInterface&) -> std::unique_ptr<TErgoluxModel> {
            TSorvikDevice device({"/nonexistent/libsorvik.so"});  // fails as a missing library does
            return nullptr;
        };
        QCOMPARE(ProgramEntry({}, env), 1);
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].caption, std::string("Ergolux"));
        QCOMPARE(ui.messages[0].text,
                 std::string("Load library libsorvik.so failed.\r\n\r\nPlease reinstall Ergolux software."));
        QCOMPARE(ui.messages[0].icon, DialogIcon::Error);
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!w->isVisible());
    }

    // An unknown option makes ProgramEntry return 2, here called without an environment.
    void usageErrorEndsWithTwo() { QCOMPARE(ProgramEntry({QStringLiteral("--bogus")}), 2); }

    // An instance in this process claims the folder and listens. A start with no files in that
    // folder ends with 1 and the error below, hands nothing over (FilesReceived never fires) and
    // leaves the running instance claimed and listening.
    void secondStartWithoutFilesLeavesTheRunningOneAlone() {
        const QString folder = QString::fromStdString((ergolux::test::GuiPrivateFolders() / "run-second").string());
        TSingleInstance running(folder);
        QVERIFY(running.Claim());
        QVERIFY(running.Listening());
        QSignalSpy received(&running, &TSingleInstance::FilesReceived);
        ScriptedUserInterface ui;
        TProgramEnvironment env;
        env.ui = &ui;
        env.instanceFolder = folder;
        QCOMPARE(ProgramEntry({}, env), 1);
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].text, std::string("Please close another instance of Ergolux software first"));
        QCOMPARE(ui.messages[0].icon, DialogIcon::Error);
        QCOMPARE(received.count(), 0);
        QVERIFY(running.Claimed() && running.Listening());
        // Only the user can reach the running instance.
        const auto perms = std::filesystem::status(running.SocketPath().toStdString()).permissions();
        // Masking the socket's rights with every group and others bit must leave none: only the
        // owner has any.
        QCOMPARE(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                 std::filesystem::perms::none);
    }

    // The lock names process 999999999, the program's name and this machine's host name. Claim
    // must succeed over that file.
    void aStaleLockIsTakenOver() {
        const QString folder = QString::fromStdString((ergolux::test::GuiPrivateFolders() / "run-stale").string());
        std::filesystem::create_directories(folder.toStdString());
        // A lock left by a process that no longer runs.
        std::ofstream((folder + QStringLiteral("/ergolux.lock")).toStdString())
            << "999999999\nergolux\n"
            << QSysInfo::machineHostName().toStdString() << "\n";
        TSingleInstance instance(folder);
        QVERIFY(instance.Claim());
    }

    // This process holds the instance and connects FilesReceived to the window's HandOver. A real
    // second run hands three names over and exits with 0. The corrupt file gives one "File could
    // not be opened" message, the two good files open, and "last" with its 200 values, the last
    // one opened, becomes main.
    void secondProcessHandsOverThreeFiles() {
        ergolux::test::TempFolder files("ergolux-gui-handover");
        ergolux::test::WriteMeasurement(files / "first.kiv", 100, "first");
        std::ofstream(files / "corrupt.kiv", std::ios::binary) << "7z\xBC\xAF this is no measurement";
        ergolux::test::WriteMeasurement(files / "last.kiv", 200, "last");

        ScriptedUserInterface ui;
        auto window = ergolux::test::MakeWindow(ui);
        TSingleInstance instance;
        QVERIFY(instance.Claim());
        connect(&instance, &TSingleInstance::FilesReceived, window.get(), &TErgoluxModel_Main::HandOver);
        QVERIFY(ergolux::test::ShowAndWait(*window));

        // Relative names: the second start resolves them in its own working folder.
        const Run second = RunProgram({"first.kiv", "corrupt.kiv", "last.kiv"}, QString::fromStdString(files.path()));
        QCOMPARE(second.exitCode, 0);
        // WaitUntil keeps events flowing, so the hand-over reaches the window. The wait ends when
        // both good files are rows and nothing is busy.
        QVERIFY(WaitUntil([&] { return window->TreeModel().rowCount() == 2 && !window->AnyBusy(); }));
        QCOMPARE(ui.messages.size(), 1u);
        QCOMPARE(ui.messages[0].caption, std::string("File could not be opened"));
        TErgoluxModel& model = *window->Model();
        QCOMPARE(model.MeasurementCount(), 2);
        QCOMPARE(model.MainMeasurement()->Information().NameOfMeasurement, std::string("last"));
        QCOMPARE(model.MainMeasurement()->Count(), 200);
        // Any question that closing the window asks gets a No, up to five of them.
        ui.answers.assign(5, DialogResult::No);
        window->close();
    }

    // The journal holds 321 values under the process number 999999999, and the marker bears the
    // same number. On showing, the window must ask one "Recover measurement" question naming the
    // measurement in quotes; Yes brings back a new, modified, unnamed row with all 321 values.
    void uncleanEndOffersTheAutomaticSave() {
        // What a run that died while measuring leaves: its automatic save's journal and its
        // marker, named after its process.
        const auto data = ergolux::test::DataFolder();
        std::filesystem::create_directories(data);
        {
            TEnergy crashed;
            crashed.Information().NameOfMeasurement = "crashed run";
            for (int i = 0; i < 321; ++i) crashed.AddValue(100.0f, 46000.5 + i / 86400000.0);
            TAutoSaveJournal journal;
            std::string error;
            QVERIFY(journal.Start((data / "AutoSave-999999999.journal").string(), crashed, error));
            QVERIFY(journal.Append(crashed, error));
        }
        // Written after the block above has ended, so the journal object is gone before the window
        // starts.
        std::ofstream(data / "AutoSave-999999999.measuring") << "999999999\n";

        ScriptedUserInterface ui;
        ui.answers = {DialogResult::Yes};
        auto window = ergolux::test::MakeWindow(ui);
        QVERIFY(ergolux::test::ShowAndWait(*window));
        QCOMPARE(ui.questions.size(), 1u);
        QCOMPARE(ui.questions[0].caption, std::string("Recover measurement"));
        QCOMPARE(window->TreeModel().rowCount(), 1);
        TEnergy* recovered = window->TreeModel().MeasurementAt(0);
        QCOMPARE(recovered->Count(), 321);
        QVERIFY(recovered->Modified());  // a new, unsaved measurement
        QCOMPARE(TMeasurementTreeModel::CellText(*recovered, TMeasurementTreeModel::colFilename),
                 QStringLiteral("unnamed"));
        QVERIFY(ui.questions[0].text.find("\"crashed run\"") != std::string::npos);
        QVERIFY(!std::filesystem::exists(data / "AutoSave-999999999.measuring"));  // asked once
        ui.answers.assign(5, DialogResult::No);
        window->close();
    }

    // The big file, with 1,500,000 values, keeps the window busy long enough for the 5 ms timer to
    // hand a and b over while it opens. The rows must still come in hand-over order (big, a, b),
    // with b, the last opened, as main.
    void handOversArrivingWhileOpeningAreQueued() {
        ergolux::test::TempFolder files("ergolux-gui-queue");
        ergolux::test::WriteMeasurement(files / "big.kiv", 1500000, "big");
        ergolux::test::WriteMeasurement(files / "a.kiv", 10, "a");
        ergolux::test::WriteMeasurement(files / "b.kiv", 20, "b");
        ScriptedUserInterface ui;
        auto window = ergolux::test::MakeWindow(ui);
        QVERIFY(ergolux::test::ShowAndWait(*window));
        bool arrivedWhileBusy = false;
        QTimer during;
        during.setInterval(5);
        connect(&during, &QTimer::timeout, [&] {
            // Polls until the window is busy. Stopping the timer then makes sure a and b are
            // handed over only once.
            if (!window->AnyBusy()) return;
            arrivedWhileBusy = true;
            during.stop();
            window->HandOver({QString::fromStdString(files / "a.kiv"), QString::fromStdString(files / "b.kiv")});
        });
        during.start();
        window->HandOver({QString::fromStdString(files / "big.kiv")});
        QVERIFY(WaitUntil([&] { return window->TreeModel().rowCount() == 3 && !window->AnyBusy(); }, 120000));
        QVERIFY(arrivedWhileBusy);
        std::vector<std::string> names;
        for (TEnergy* m : window->TreeModel().Rows()) names.push_back(m->Information().NameOfMeasurement);
        QCOMPARE(names, (std::vector<std::string>{"big", "a", "b"}));
        QCOMPARE(window->Model()->MainMeasurement()->Information().NameOfMeasurement, std::string("b"));
        window->close();
    }

    // The files and the screenshot are set before show. Ready's handler counts the rows at that
    // moment, and the wait ends when the window is ready and hidden again after taking its
    // picture.
    void startPictureShowsEveryFileNamedAtStart() {
        ergolux::test::TempFolder files("ergolux-gui-picture");
        ergolux::test::WriteMeasurement(files / "a.kiv", 100, "a");
        ergolux::test::WriteMeasurement(files / "b.kiv", 200, "b");
        const QString shot = QString::fromStdString(files / "start.png");
        ScriptedUserInterface ui;
        auto window = ergolux::test::MakeWindow(ui);
        window->OpenAtStart({QString::fromStdString(files / "a.kiv"), QString::fromStdString(files / "b.kiv")});
        window->ScreenshotWhenReady(shot);
        int rows = 0;
        connect(window.get(), &TErgoluxModel_Main::Ready, [&] { rows = window->TreeModel().rowCount(); });
        window->show();
        QVERIFY(WaitUntil([&] { return window->IsReady() && !window->isVisible(); }));
        QCOMPARE(rows, 2);
        const QImage picture(shot);
        QVERIFY(!picture.isNull());
        // The last file opened is the main measurement: its file-name cell is red, the first row's
        // is the selection's grey. The second row was once missing from the picture, because the
        // tree lays out and paints new rows after the start is done.
        const QWidget* rowsArea = window->Tree().viewport();
        // The tree viewport's area in window coordinates, used directly as picture pixels. That
        // holds while the picture is at one picture pixel per window pixel.
        const QRect area(rowsArea->mapTo(window.get(), QPoint(0, 0)), rowsArea->size());
        bool redCell = false;
        // The search stops at the first pure red pixel, (255, 0, 0).
        for (int y = area.top(); y <= area.bottom() && !redCell; ++y)
            for (int x = area.left(); x <= area.right() && !redCell; ++x)
                redCell = picture.pixelColor(x, y) == QColor(255, 0, 0);
        QVERIFY(redCell);
        ui.answers.assign(5, DialogResult::No);
    }

    // At 2x display scaling the start picture is the whole window at twice the pixels; it was
    // once the top left quarter of it. The window is kept on the screen, and the test platform's
    // screen is 800x600 pixels, 400x300 at 2x: both runs ask for a window smaller than its least
    // size, so that it is that size in both.
    void startPictureIsTheWholeWindowWhenScaled() {
        ergolux::test::TempFolder files("ergolux-gui-scaled");
        ergolux::test::WriteMeasurement(files / "m.kiv", 500, "m");
        // Indexed by the scale itself, so element 0 stays unused.
        QSize sizes[3];
        for (int scale : {1, 2}) {
            const std::string folder = files / ("scale" + std::to_string(scale));
            std::filesystem::create_directories(folder + "/run");
            // The runtime folder gets rights for the owner only, as a runtime folder is expected
            // to have.
            std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
            const std::string settings = folder + "/data/Qor Taviron/Ergolux";
            std::filesystem::create_directories(settings);
            // With the window at 0, 0 and asked for 100 by 100, its least size decides the picture
            // size in both runs.
            std::ofstream(settings + "/kivSettings.ini") << "[View]\nWindow Left=0\nWindow Top=0\n"
                                                            "Chart Mode Width=100\nChart Mode Height=100\n";
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_SCALE_FACTOR", QString::number(scale));
            env.insert("QT_QPA_PLATFORM", "offscreen");
            // A process of its own: its own instance, settings and data.
            env.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder + "/run"));
            env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder + "/config"));
            env.insert("XDG_DATA_HOME", QString::fromStdString(folder + "/data"));
            const QString shot = QString::fromStdString(folder + "/start.png");
            // An empty working folder keeps the current one. The environment carries the scale
            // factor and the private folders.
            const Run r = RunProgram({"--screenshot=" + shot, QString::fromStdString(files / "m.kiv")}, {}, env);
            QCOMPARE(r.exitCode, 0);
            const QImage picture(shot);
            QVERIFY2(!picture.isNull(), qPrintable(r.err));
            sizes[scale] = picture.size();
        }
        // If the 1x picture is 380 by 290 pixels, for instance, the 2x one must be 760 by 580.
        QCOMPARE(sizes[2], sizes[1] * 2);
    }

    // The preload is given one readable file, one damaged file and one missing file. Has is true
    // for the readable file and false for the missing one. Take hands the measurement out once,
    // reporting progress through the callback, and then forgets it. The damaged file comes back
    // with ok false and a reason.
    void filesNamedAtStartAreReadOnce() {
        ergolux::test::TempFolder files("ergolux-gui-preload");
        ergolux::test::WriteMeasurement(files / "one.kiv", 1234, "one");
        std::ofstream(files / "bad.kiv") << "no archive";
        const QString one = QString::fromStdString(files / "one.kiv");
        const QString bad = QString::fromStdString(files / "bad.kiv");
        TMeasurementPreload preload({one, bad, QString::fromStdString(files / "missing.kiv")});
        QVERIFY(preload.Has(one));
        QVERIFY(!preload.Has(QString::fromStdString(files / "missing.kiv")));
        int lastPercent = -1;
        TMeasurementPreload::Result r = preload.Take(one, [&](int p) { lastPercent = p; });
        QVERIFY(r.ok && r.measurement);
        QCOMPARE(r.measurement->Count(), 1234);
        QCOMPARE(r.measurement->Information().NameOfMeasurement, std::string("one"));
        QVERIFY(!preload.Has(one));  // taken: a second open reads the file anew
        QVERIFY(!preload.Take(one, nullptr).measurement);
        const TMeasurementPreload::Result failed = preload.Take(bad, nullptr);
        QVERIFY(!failed.ok);
        // rfind from position 0 tests only whether the text starts with these words.
        QVERIFY(failed.errorText.rfind("Error opening file", 0) == 0);  // and its cause
        (void)lastPercent;
    }

    // A signal that ends the window while it records (the terminal that started it closed, a
    // session that ends, kill) stops, saves and exits with 128 + the signal, without a question
    // nobody may be there to answer; the file is named on standard error. A file that cannot be
    // written sends the pulses to the data folder, also named. The window asked whether to stop
    // before, and waited for an answer for good.
    void signalStopsSavesAndExits_data() {
        // Each row gives the signal to send and whether the target file can be written.
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("writable");
        QTest::newRow("SIGHUP") << int(SIGHUP) << true;
        QTest::newRow("SIGTERM") << int(SIGTERM) << true;
        // The target lies under /proc, where no file can be created.
        QTest::newRow("SIGHUP, the file cannot be written") << int(SIGHUP) << false;
    }
    // Each run gets its own runtime, config and data folders and records from a simulated meter
    // for up to 600 seconds. The marker file in the data folder shows that measuring began; then
    // the signal is sent and the end is checked.
    void signalStopsSavesAndExits() {
        QFETCH(int, signal);
        QFETCH(bool, writable);
        ergolux::test::TempFolder folder("ergolux-gui-signal");
        const std::filesystem::path run = folder / "run";
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(folder / "config"));
        env.insert("XDG_DATA_HOME", QString::fromStdString(folder / "data"));
        const std::filesystem::path data = std::filesystem::path(folder / "data") / "Qor Taviron" / "Ergolux";
        // Holds this test's process number, so runs at the same time do not share a file name.
        const std::string name = "signal-" + std::to_string(::getpid());
        const std::filesystem::path target =
            std::filesystem::path(writable ? folder.path() : std::string("/proc")) / (name + ".kiv");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ERGOLUX_BINARY),
                {"--simulate=1000", "--record=" + QString::fromStdString(target), "--seconds=600"});
        QVERIFY(p.waitForStarted());
        // Named with the child's process number, the same scheme as the journal marker of an
        // unclean end.
        const std::filesystem::path marker = data / ("AutoSave-" + std::to_string(p.processId()) + ".measuring");
        QVERIFY2(WaitUntil([&] { return std::filesystem::exists(marker) || p.state() == QProcess::NotRunning; }, 60000),
                 "measuring did not start");
        // If the process ended instead, its standard error tells why.
        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        ergolux::test::Pump(300);
        ::kill(static_cast<pid_t>(p.processId()), signal);
        QVERIFY2(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 60000), "the window did not end");
        const std::string err = p.readAllStandardError().toStdString();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Exit code 128 + signal: on Linux SIGHUP (1) gives 129 and SIGTERM (15) gives 143.
        QCOMPARE(p.exitCode(), 128 + signal);
        // For an unwritable target, "cannot write" and the target follow this prefix. Either way,
        // " saved in " names where the pulses went: the target, or the data folder under the same
        // file name.
        const std::string said = std::string("ergolux: closed by ") + (signal == SIGHUP ? "SIGHUP" : "SIGTERM") + "; ";
        QVERIFY2(err.find(said) != std::string::npos, err.c_str());
        if (!writable) QVERIFY2(err.find(said + "cannot write " + target.string()) != std::string::npos, err.c_str());
        const std::filesystem::path saved = writable ? target : data / (name + ".kiv");
        QVERIFY2(err.find(" saved in " + saved.string()) != std::string::npos, err.c_str());
        TEnergy back;
        std::string errorText;
        // The saved file must load and hold at least one value.
        QVERIFY2(back.Load(saved.string(), errorText), errorText.c_str());
        QVERIFY(back.Count() > 0);
        QVERIFY(!std::filesystem::exists(marker));  // a clean end: nothing to recover
    }

    // Without DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM a start that needed a display could not
    // get one. Both options must still exit with 0 and print their text to standard output.
    void helpAndVersionNeedNoDisplay() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run help = RunProgram({QStringLiteral("--help")}, QString(), env);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("Usage: ergolux")));
        const Run version = RunProgram({QStringLiteral("--version")}, QString(), env);
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("ergolux 1.")));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestProgramStart)
#include "test_program_start.moc"
