// ergolux: the measuring application's window.

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QIcon>

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include "diagnostics/crash_reporter.h"
#include "gui/mainwindow/command_line.h"
#include "gui/mainwindow/measurement_preload.h"
#include "gui/mainwindow/program_entry.h"
#include "gui/mainwindow/single_instance.h"

int main(int argc, char** argv) {
    using ergolux::TCommandLine;
    ergolux::TCrashReporter::Install();
    // A write past the file-size limit (ulimit -f) fails with EFBIG and the save reports it and
    // keeps the pulses elsewhere, instead of the process ending in the middle of the save.
    std::signal(SIGXFSZ, SIG_IGN);
    // Help and version need no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << TCommandLine::UsageText().toStdString();
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::cout << TCommandLine::VersionText().toStdString();
            return 0;
        }
    }

    // The measurement files named are read from the very start, while Qt and the window come up,
    // unless another instance runs (which is handed them and reads them itself).
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (!arg.startsWith(QLatin1Char('-')) && QFileInfo(arg).isFile()) files << QFileInfo(arg).absoluteFilePath();
    }
    std::unique_ptr<ergolux::TMeasurementPreload> preload;
    if (!files.isEmpty() && !ergolux::TSingleInstance::AnotherRunning())
        preload = std::make_unique<ergolux::TMeasurementPreload>(files);

    // The window draws with the processor; loading the desktop's OpenGL stack at start would only
    // delay the first window. A value the user set is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    // Making the menu bar asks the desktop's session bus whether the desktop shows the menus
    // itself; connecting to the bus (or learning that there is none) keeps the window waiting
    // for a while. The connection is made meanwhile on a thread of its own: the menu bar finds
    // it ready (or waits only for the rest).
    const std::jthread sessionBus([] { QDBusConnection::sessionBus(); });
    ergolux::AdoptNumberFormat();
    QApplication::setApplicationName(QStringLiteral("Ergolux"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ergolux"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ergolux"), QIcon(QStringLiteral(":/ergolux.png"))));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    ergolux::TProgramEnvironment environment;
    environment.preload = preload.get();
    return ergolux::ProgramEntry(arguments, environment);
}
