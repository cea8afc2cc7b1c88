#include "gui/mainwindow/program_entry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

namespace ergolux {

namespace {

// SIGTERM and SIGINT (a session that ends, Ctrl+C in a terminal) close the window as the user
// would, so that nothing is lost without the questions: the handler only writes to a pipe that
// the event loop watches.
class TCloseOnSignal {
public:
    explicit TCloseOnSignal(QWidget& window) {
        if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        writeFd_ = fds_[1];
        struct sigaction sa {};
        sa.sa_handler = &TCloseOnSignal::handler;
        ::sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
        ::sigaction(SIGINT, &sa, &oldInt_);
        notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &window, [this, &window] {
            char buf[16];
            while (::read(fds_[0], buf, sizeof buf) > 0) {
            }
            window.close();
        });
    }
    ~TCloseOnSignal() {
        if (!notifier_) return;
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGINT, &oldInt_, nullptr);
        notifier_.reset();
        writeFd_ = -1;
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    TCloseOnSignal(const TCloseOnSignal&) = delete;
    TCloseOnSignal& operator=(const TCloseOnSignal&) = delete;

private:
    static void handler(int) {
        const int saved = errno;
        if (writeFd_ >= 0) [[maybe_unused]]
            auto n = ::write(writeFd_, "c", 1);
        errno = saved;
    }
    static inline volatile int writeFd_ = -1;
    int fds_[2] = {-1, -1};
    struct sigaction oldTerm_ {
    }, oldInt_{};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

void AdoptNumberFormat() {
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
    for (const QString& f : cl.files) files << QFileInfo(f).absoluteFilePath();

    TQtUserInterface ownUi;
    IUserInterface& ui = environment.ui ? *environment.ui : ownUi;

    TSingleInstance instance(environment.instanceFolder.isEmpty() ? TSingleInstance::DefaultFolder()
                                                                  : environment.instanceFolder);
    if (!instance.Claim()) {
        if (!files.isEmpty() && instance.HandOver(files)) return 0;
        ui.ShowMessage("Ergolux", "Please close another instance of Ergolux software first", DialogIcon::Error);
        return 1;
    }

    // The files are read while the window is being built.
    std::unique_ptr<TMeasurementPreload> ownPreload;
    TMeasurementPreload* preload = environment.preload;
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

    TCloseOnSignal closeOnSignal(window);
    TFreezeWatchdog::Start();
    window.show();
    const int rc = QApplication::exec();
    TFreezeWatchdog::Stop();
    return rc;
}

}  // namespace ergolux
