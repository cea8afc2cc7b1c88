// ergolux-cli: the headless tool for test stations and scripts. Exit codes: 0 success,
// 1 failure, 2 usage error; every failure prints one line on standard error.

#include <QCoreApplication>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_options.h"
#include "diagnostics/crash_reporter.h"
#include "gui/output/rendering_application.h"

int main(int argc, char** argv) {
    using namespace ergolux::cli;
    ergolux::TCrashReporter::Install();
    // The commands that draw need widgets (without a display); the others only the event loop.
    const bool draws = argc > 1 && (!std::strcmp(argv[1], "chart") || !std::strcmp(argv[1], "report"));
    const std::unique_ptr<QCoreApplication> app =
        draws ? ergolux::TRenderingApplication::Create(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName("Ergolux");
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const CommandLine cl = ParseCommandLine(args);
        if (cl.command == "help") {
            std::cout << UsageText();
            return 0;
        }
        if (cl.command == "devices") return RunDevices(cl);
        if (cl.command == "record") return RunRecord(cl);
        if (cl.command == "stats") return RunStats(cl);
        if (cl.command == "histogram") return RunHistogram(cl);
        if (cl.command == "info") return RunInfo(cl);
        if (cl.command == "export") return RunExport(cl);
        if (cl.command == "convert") return RunConvert(cl);
        if (cl.command == "chart") return RunChart(cl);
        if (cl.command == "report") return RunReport(cl);
        throw UsageError("unknown command \"" + cl.command + "\"");
    } catch (const UsageError& e) {
        std::cerr << "ergolux-cli: " << e.what() << " (see: ergolux-cli help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "ergolux-cli: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "ergolux-cli: unexpected failure\n";
        return 1;
    }
}
