// The commands that work with meters: devices, record.

#include "cli_commands.h"

namespace ergolux::cli {

int RunDevices(const CommandLine&) { throw Failure("devices: not available yet"); }
int RunRecord(const CommandLine&) { throw Failure("record: not available yet"); }

}  // namespace ergolux::cli
