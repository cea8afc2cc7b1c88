#pragma once
// Command-line parsing for ergolux-cli: one command word, its positional arguments and its
// options. Every mistake is a usage error (exit code 2) with a one-line reason.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ergolux::cli {

// A usage mistake: wrong command, unknown option, missing or malformed value.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options with a value, by their long name
    std::map<std::string, bool> flags;          // options without a value that were given

    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::optional<std::string> Text(const std::string& name) const;
    // Typed values; a malformed or out-of-range value throws UsageError naming the option.
    std::optional<long long> Integer(const std::string& name, long long min, long long max) const;
    std::optional<double> Number(const std::string& name, double min, double max) const;
};

// Parses argv[1..]; throws UsageError. "help [COMMAND]", "-h", "--help" and "COMMAND --help" give
// the command "help" (with COMMAND as its argument);
// "--version" and "-v" the command "version".
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The commands the parser knows, each with its options (long name, whether it takes a value).
std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> CommandOptions();

// The usage text printed for "help" and after usage errors.
std::string UsageText();

// The version text printed for "--version", the one the measuring application prints.
std::string VersionText();

// The whole run of the tool: parses argv, answers help and version, and hands every other command
// to run. Returns the exit code: a usage mistake prints its reason and gives 2, any other failure
// its reason and 1.
int RunCommandLine(int argc, char** argv, const std::function<int(const CommandLine&)>& run);

}  // namespace ergolux::cli
