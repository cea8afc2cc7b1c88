#pragma once
// A module of ergolux-cli: a shared library beside the program (or in the installation's library
// folder) that runs the commands needing Qt, so that the program itself starts without it.

#include <string>
#include <vector>

namespace ergolux::cli {

class TCommandModule {
public:
    // The module that runs command, or nullptr when the program runs it itself.
    static const TCommandModule* For(const std::string& command);

    // Loads the module and runs the whole command line in it; returns the exit code. A module that
    // is missing or cannot be loaded prints one line and gives 1.
    int Run(int& argc, char** argv) const;

    // The module's file name, e.g. "ergolux-cli-render.so".
    const std::string& FileName() const { return fileName_; }

    // Where the module is looked for, in turn: beside the program, then in the installation's
    // module folder.
    static std::vector<std::string> Folders();

    TCommandModule(std::string fileName, std::vector<std::string> commands);

private:
    std::string fileName_;
    std::vector<std::string> commands_;
};

// The name of the function every module exports: int (int* argc, char** argv), the whole run
// of the command line (argc and argv are main's, and outlive the module's application object).
inline constexpr const char* kModuleEntry = "ergolux_cli_module_main";

}  // namespace ergolux::cli
