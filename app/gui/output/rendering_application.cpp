#include "gui/output/rendering_application.h"

#include <QApplication>

#include <clocale>

namespace ergolux {

std::unique_ptr<QCoreApplication> TRenderingApplication::Create(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    // Qt has set the C library to the user's locale; the measurement code reads and writes
    // numbers with the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return app;
}

}  // namespace ergolux
