// ergolux-cli: the headless tool for test stations and scripts. Exit codes: 0 success,
// 1 failure, 2 usage error, 3 a failed verdict, 128 + the signal for a recording stopped by a
// signal (130 for Ctrl+C); every failure prints one line on standard error.
//
// The commands on measurement files run in the program itself, which links neither Qt nor the
// spreadsheet and archive libraries, so that they start as fast as the file can be read. The
// commands that need Qt live in modules loaded only when one of them runs: devices and record
// (Qt's event loop) and chart and report (Qt's widgets and Qwt, drawing offscreen).

#include <csignal>

#include "cli_commands.h"
#include "cli_options.h"
#include "command_module.h"
#include "diagnostics/crash_reporter.h"

namespace {

int RunFileCommand(const ergolux::cli::CommandLine& cl) {
    using namespace ergolux::cli;
    if (cl.command == "stats") return RunStats(cl);
    if (cl.command == "histogram") return RunHistogram(cl);
    if (cl.command == "info") return RunInfo(cl);
    if (cl.command == "export") return RunExport(cl);
    if (cl.command == "convert") return RunConvert(cl);
    if (cl.command == "check") return RunCheck(cl);
    throw UsageError("unknown command \"" + cl.command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ergolux::cli;
    ergolux::TCrashReporter::Install();
    // A write past the file-size limit (ulimit -f) fails with EFBIG and the save reports it and
    // keeps the pulses elsewhere, instead of the process ending in the middle of the save.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc > 1) {
        if (const TCommandModule* module = TCommandModule::For(argv[1])) return module->Run(argc, argv);
    }
    return RunCommandLine(argc, argv, RunFileCommand);
}
