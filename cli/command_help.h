#pragma once
// What ergolux-cli says about itself: each command's synopsis, description, options and examples.
// One table feeds "ergolux-cli help COMMAND", the manual page ergolux-cli(1) and the bash
// completion, so the three never disagree; a test holds the table to the parser's options.

#include <string>
#include <vector>

namespace ergolux::cli {

struct OptionHelp {
    const char* name;      // long name without dashes ("output" is also -o)
    const char* argument;  // the value's name in the text ("FILE", "N"); nullptr for a flag
    const char* text;      // one or a few sentences
    // What the shell completes for the value: "files:kiv txt" (files with those endings and
    // folders), "words:auto 0 1" (those words), nullptr (nothing: the user types it).
    const char* completion = nullptr;
};

struct ExampleHelp {
    const char* command;  // the whole command line
    const char* text;     // what it does
};

struct CommandHelp {
    const char* name;
    const char* synopsis;     // the arguments after "ergolux-cli NAME"
    const char* summary;      // one line, for the command list
    const char* description;  // paragraphs separated by "\n\n"
    const char* fileEndings;  // endings of the FILE argument for completion; nullptr: none
    std::vector<OptionHelp> options;
    std::vector<ExampleHelp> examples;
};

// Every command, in the order the usage text lists them.
const std::vector<CommandHelp>& CommandHelps();
// The command's entry, or nullptr.
const CommandHelp* FindCommandHelp(const std::string& name);

// What the exit codes mean (code, text), the same for every command.
const std::vector<std::pair<int, const char*>>& ExitCodeHelps();

// The text "ergolux-cli help NAME" prints, wrapped to the width given.
std::string CommandHelpText(const CommandHelp& command, std::size_t width = 79);

// The manual page in groff's man macros, for the version given.
std::string ManualPage(const std::string& version);

// A bash completion script for ergolux-cli.
std::string BashCompletion();

}  // namespace ergolux::cli
