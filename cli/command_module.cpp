/*
 * Maps a command name to the shared library that runs it and, when the command needs one, loads
 * that library and hands it main's argc and argv. For() searches a fixed table of file names and
 * their commands, Folders() gives the two folders to search, and Run() tries those folders in
 * order and takes the first file that exists. A library is loaded once per run and never released.
 */
#include "command_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "platform/system_info.h"

namespace ergolux::cli {
namespace fs = std::filesystem;

namespace {

using ModuleEntry = int (*)(int* argc, char** argv);

// Built on the first call and kept for the process, so the pointers For() returns stay valid.
const std::vector<TCommandModule>& Modules() {
    static const std::vector<TCommandModule> modules = {
        {"ergolux-cli-meters.so", {"devices", "record"}},
        {"ergolux-cli-render.so", {"chart", "report"}},
    };
    return modules;
}

}  // namespace

TCommandModule::TCommandModule(std::string fileName, std::vector<std::string> commands)
    : fileName_(std::move(fileName)), commands_(std::move(commands)) {}

const TCommandModule* TCommandModule::For(const std::string& command) {
    for (const TCommandModule& m : Modules())
        if (std::find(m.commands_.begin(), m.commands_.end(), command) != m.commands_.end()) return &m;
    return nullptr;
}

std::vector<std::string> TCommandModule::Folders() {
    const std::string exeFolder = SystemInfo().ExeFolder();
    return {exeFolder, (fs::path(exeFolder) / ERGOLUX_MODULEDIR_FROM_BINDIR).lexically_normal().string()};
}

int TCommandModule::Run(int& argc, char** argv) const {
    // argv[1] is the command name; here it only appears in the messages.
    const std::string command = argv[1];
    const std::vector<std::string> folders = Folders();
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + fileName_;
        std::error_code ec;
        // An error while checking counts as absent, and the next folder is tried.
        if (!fs::exists(path, ec)) continue;
        // Never unloaded: the module's objects live until the process ends.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // dlerror is read right after a failed dlopen. When dlopen succeeds but dlsym finds no
        // entry, why stays null and the message says the file is not a module.
        const char* why = library ? nullptr : ::dlerror();
        const auto entry = library ? reinterpret_cast<ModuleEntry>(::dlsym(library, kModuleEntry)) : nullptr;
        if (!entry) {
            std::cerr << "ergolux-cli: " << command << " needs " << path << ", which cannot be loaded ("
                      << (why ? why : "it is no module of this program") << ")\n";
            // A file that exists but cannot be used ends the search, so the second folder is not
            // tried.
            return 1;
        }
        return entry(&argc, argv);
    }
    // front() and back() are the two folders Folders() returns.
    std::cerr << "ergolux-cli: " << command << " needs " << fileName_ << ", which is missing (looked in "
              << folders.front() << " and " << folders.back() << ")\n";
    return 1;
}

}  // namespace ergolux::cli
