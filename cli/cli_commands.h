#pragma once
// The commands of ergolux-cli. Each returns the exit code; a failure throws Failure (exit 1)
// and a usage mistake UsageError (exit 2), both with a one-line reason; a failed verdict
// returns 3.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "cli_options.h"

#include "data/verdict.h"

namespace ergolux {
class TEnergy;
}

namespace ergolux::cli {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int RunDevices(const CommandLine& cl);
int RunRecord(const CommandLine& cl);
int RunStats(const CommandLine& cl);
int RunHistogram(const CommandLine& cl);
int RunInfo(const CommandLine& cl);
int RunExport(const CommandLine& cl);
int RunConvert(const CommandLine& cl);
int RunChart(const CommandLine& cl);
int RunReport(const CommandLine& cl);
int RunCheck(const CommandLine& cl);

// The exit code of a range that failed its verdict (check, record --check).
constexpr int kExitFail = 3;
// Prints the stability figures of the range of --first/--last (the whole series by default), as
// text or with --json; throws Failure when there are none.
void PrintStability(const TEnergy& series, const CommandLine& cl, const std::string& path);
// Prints the verdict of the range of --first/--last against the series' own specified values (or,
// with specifiedValueOptions, --energy and --deviation where given), --tolerance and --at-least,
// on one line (or --json); returns 0 for pass and kExitFail for fail.
int PrintVerdict(TEnergy& series, const CommandLine& cl, const std::string& path, bool specifiedValueOptions);

// The energy tolerance of --tolerance and --at-least (10 %, within, by default).
TEnergyTolerance ToleranceOf(const CommandLine& cl);

// Runs write, which writes out from the file path of count pulses: an exception becomes a Failure
// naming out, and false (the user did not let a sheet leave out pulses) the Failure that says so.
void WriteOutput(const std::string& path, const std::string& out, std::int64_t count,
                 const std::function<bool()>& write);

// A measurement file or a plain-text energy list, read into a new series; throws Failure with
// the reason.
std::unique_ptr<TEnergy> LoadFile(const std::string& path);

}  // namespace ergolux::cli
