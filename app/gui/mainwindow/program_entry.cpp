/*
 * Turns the command line into a running window: errors, --help and --version return before
 * anything else starts. A per-user lock is then claimed, and a later start only hands its files
 * over to the running instance. The window gets the environment's interface, model factory and
 * preload when they are given, along with the simulation, recording and screenshot options and the
 * files, and then Qt's event loop runs.
 */
#include "gui/mainwindow/program_entry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <iostream>

#include "data/format_settings.h"
#include "diagnostics/freeze_watchdog.h"
#include "gui/mainwindow/command_line.h"
#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/measurement_preload.h"
#include "gui/mainwindow/qt_user_interface.h"
#include "gui/mainwindow/single_instance.h"
#include "model/ergolux_model.h"
#include "platform/termination_signals.h"

namespace ergolux {

void AdoptNumberFormat() {
    // Only the numeric category changes; the other categories keep the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    FormatSettings::SetDecimalSeparator('.');
}

int ProgramEntry(const QStringList& arguments, const TProgramEnvironment& environment) {
    TCommandLine cl;
    try {
        cl = TCommandLine::Parse(arguments);
    } catch (const TCommandLineError& e) {
        std::cerr << "ergolux: " << e.what() << " (see: ergolux --help)\n";
        return 2;
    }
    if (cl.help) {
        std::cout << TCommandLine::UsageText().toStdString();
        return 0;
    }
    if (cl.version) {
        std::cout << TCommandLine::VersionText().toStdString();
        return 0;
    }
    QStringList files;
    // The paths are made absolute because a running instance that receives them works from its own
    // current folder.
    for (const QString& f : cl.files) files << QFileInfo(f).absoluteFilePath();

    TQtUserInterface ownUi;
    // ownUi is used only when the environment brings no interface, for example for the message
    // below, which is shown before any window exists.
    IUserInterface& ui = environment.ui ? *environment.ui : ownUi;

    TSingleInstance instance(environment.instanceFolder.isEmpty() ? TSingleInstance::DefaultFolder()
                                                                  : environment.instanceFolder);
    if (!instance.Claim()) {
        // A hand-over is tried only when there are files to give; a start without files, or one
        // whose hand-over was refused, gets the message and exit code 1.
        if (!files.isEmpty() && instance.HandOver(files)) return 0;
        ui.ShowMessage("Ergolux", "Please close another instance of Ergolux software first", DialogIcon::Error);
        return 1;
    }

    // The files are read while the window is being built.
    std::unique_ptr<TMeasurementPreload> ownPreload;
    TMeasurementPreload* preload = environment.preload;
    // ownPreload owns the reading begun here and lives until return, which is longer than the
    // window.
    if (!preload) preload = (ownPreload = std::make_unique<TMeasurementPreload>(files)).get();
    TMainWindowSetup setup;
    setup.ui = environment.ui;
    setup.createModel = environment.createModel;
    TErgoluxModel_Main window(setup);
    if (!window.Created()) return 1;
    QObject::connect(&instance, &TSingleInstance::FilesReceived, &window, &TErgoluxModel_Main::HandOver);
    if (cl.simulateRate) window.PlugSimulatedMeter(*cl.simulateRate);
    if (!cl.recordTo.isEmpty()) window.RecordTo(cl.recordTo, cl.recordSeconds);
    if (!cl.screenshotTo.isEmpty()) window.ScreenshotWhenReady(QFileInfo(cl.screenshotTo).absoluteFilePath());
    window.OpenAtStart(files, preload);

    // A session that ends, the terminal that started the window closed, or Ctrl+C in it: nobody
    // may be there to answer, so the window stops, saves and closes without a question. Like the
    // command-line tool, it then exits with 128 + the signal.
    TTerminationSignals closeOnSignal;
    closeOnSignal.OnSignal = [&] { window.CloseOnSignal(TTerminationSignals::SignalName(closeOnSignal.Signal())); };
    TFreezeWatchdog::Start();
    window.show();
    const int rc = QApplication::exec();
    TFreezeWatchdog::Stop();
    // For example, SIGTERM (15) gives 143; without a signal the event loop's own result is
    // returned.
    return closeOnSignal.Requested() ? 128 + closeOnSignal.Signal() : rc;
}

}  // namespace ergolux
