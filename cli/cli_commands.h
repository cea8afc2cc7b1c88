#pragma once
// The commands of ergolux-cli. Each returns the exit code; a failure throws Failure (exit 1)
// and a usage mistake UsageError (exit 2), both with a one-line reason.

#include <stdexcept>

#include "cli_options.h"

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

}  // namespace ergolux::cli
