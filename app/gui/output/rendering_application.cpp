#include "gui/output/rendering_application.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

namespace ergolux {

namespace {

// A command-line tool says one line on failure and nothing else: Qt's own notes about the
// session it runs in (no runtime folder, no fonts configured) are not for its user. Errors stay.
void QuietNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

}  // namespace

std::unique_ptr<QCoreApplication> TRenderingApplication::Create(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) qInstallMessageHandler(QuietNotes);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    // Qt has set the C library to the user's locale; the measurement code reads and writes
    // numbers with the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

}  // namespace ergolux
