#pragma once
// What the window's tests share: private folders for everything the program writes (settings,
// log, automatic saves, the instance lock and socket), an offscreen Qt application, waits that
// hold on a loaded machine, measurement files to open, and windows with a real model.
//
//   ERGOLUX_GUI_TEST_MAIN(TestTree)   // instead of QTEST_MAIN

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "data/energy.h"
#include "diagnostics/error_handler.h"
#include "gui/mainwindow/ergolux_model_main.h"
#include "gui/mainwindow/program_entry.h"
#include "output/scripted_user_interface.h"
#include "support/test_environment.h"

namespace ergolux::test {

// Every folder the program writes to is private to the test program.
inline std::filesystem::path GuiPrivateFolders() { return PrivateFolders("ergolux-gui"); }

inline std::filesystem::path DataFolder() { return GuiPrivateFolders() / "data" / "Qor Taviron" / "Ergolux"; }

// Processes events for about ms milliseconds.
inline void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// A measurement file of n pulses one millisecond apart at path: energies 100 + i % 7, or (noisy)
// a laser warming up: a slow drift with 2 % scatter, as a chart shows it.
inline void WriteMeasurement(const std::string& path, int n, const std::string& name = "fixture", bool noisy = false) {
    TEnergy m;
    m.Information().NameOfMeasurement = name;
    const double start = 46000.5;
    std::mt19937 random(7);
    std::normal_distribution<double> scatter(0.0, 2.0);
    for (int i = 0; i < n; ++i) {
        const double drift = 100.0 + 4.0 * (1.0 - std::exp(-3.0 * i / std::max(n, 1)));
        const double e = noisy ? drift + scatter(random) : 100 + i % 7;
        m.AddValue(static_cast<float>(e), start + i / 86400000.0);
    }
    std::string error;
    if (!m.Save(path, error)) QFAIL(("fixture not written: " + error).c_str());
}

// Starts every window from the defaults: no settings of an earlier test.
inline void ForgetSettings() {
    std::error_code ec;
    std::filesystem::remove(DataFolder() / "kivSettings.ini", ec);
}

// The main window with the real model, answering through ui.
inline std::unique_ptr<TErgoluxModel_Main> MakeWindow(ergolux::testing::ScriptedUserInterface& ui) {
    TMainWindowSetup setup;
    setup.ui = &ui;
    auto window = std::make_unique<TErgoluxModel_Main>(setup);
    // New measurements take the default information: the dialog would wait for a user. (Tests of
    // the dialog set the hook again.)
    window->EditNewMeasurementInformation = {};
    return window;
}

// Shows the window and waits until its start is done.
inline bool ShowAndWait(TErgoluxModel_Main& window) {
    window.show();
    return WaitUntil([&] { return window.IsReady(); });
}

// The log file's text.
inline std::string LogText() {
    ErrorHandler().Flush();
    std::ifstream in(ErrorHandler().GetLogFileName(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace ergolux::test

#define ERGOLUX_GUI_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char** argv) {                                                                \
        ergolux::test::GuiPrivateFolders();                                                          \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
        QApplication app(argc, argv);                                                                \
        ergolux::AdoptNumberFormat();                                                                \
        QApplication::setApplicationName(QStringLiteral("Ergolux"));                                 \
        TestObject test;                                                                             \
        return QTest::qExec(&test, argc, argv);                                                      \
    }
