// ergolux: the measuring application's window.

#include <QApplication>
#include <QIcon>

#include <cstring>
#include <iostream>

#include "gui/mainwindow/command_line.h"
#include "gui/mainwindow/program_entry.h"

int main(int argc, char** argv) {
    using ergolux::TCommandLine;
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

    QApplication app(argc, argv);
    ergolux::AdoptNumberFormat();
    QApplication::setApplicationName(QStringLiteral("Ergolux"));
    QGuiApplication::setDesktopFileName(QStringLiteral("ergolux"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ergolux"), QIcon(QStringLiteral(":/ergolux.png"))));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    return ergolux::ProgramEntry(arguments);
}
