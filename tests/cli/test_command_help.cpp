// The help table (help COMMAND, the manual page, the completion) describes exactly the commands
// and options the parser takes, and "help" answers as the usage text promises.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli_options.h"
#include "command_help.h"

namespace {
using namespace ergolux::cli;

TEST(CommandHelp, DescribesEveryCommandAndOptionTheParserTakes) {
    std::set<std::string> parsed, described;
    for (const auto& [command, options] : CommandOptions()) {
        parsed.insert(command);
        const CommandHelp* help = FindCommandHelp(command);
        if (!help) {
            ADD_FAILURE() << "no help for the command " << command;
            continue;
        }
        std::set<std::pair<std::string, bool>> taken, told;
        for (const auto& [name, takesValue] : options)
            // Diagnostic options for benchmarks stay out of the user's sight.
            if (name.rfind("diagnostic-", 0) != 0) taken.emplace(name, takesValue);
        for (const auto& o : help->options) {
            told.emplace(o.name, o.argument != nullptr);
            EXPECT_TRUE(o.text && *o.text) << command << " --" << o.name << " has no text";
        }
        for (const auto& option : taken)
            EXPECT_TRUE(told.count(option)) << command << " --" << option.first
                                            << (option.second ? " (with a value)" : " (a flag)") << " is not described";
        for (const auto& option : told)
            EXPECT_TRUE(taken.count(option)) << command << " --" << option.first
                                             << " is described but the parser takes no such option";
    }
    for (const auto& c : CommandHelps()) described.insert(c.name);
    EXPECT_EQ(described, parsed);
}

TEST(CommandHelp, HelpNamesACommandOrNone) {
    struct Case {
        std::vector<std::string> args;
        std::string command;
        std::vector<std::string> positional;
    };
    const Case cases[] = {
        {{"help"}, "help", {}},
        {{"--help"}, "help", {}},
        {{"help", "record"}, "help", {"record"}},
        {{"stats", "a.kiv", "--help"}, "help", {"stats"}},
        {{"export", "-h"}, "help", {"export"}},
        // A value that looks like the option is the value.
        {{"record", "-o", "x.kiv", "--name", "--help"}, "record", {}},
    };
    for (const Case& c : cases) {
        const CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.command, c.command) << c.args.back();
        EXPECT_EQ(cl.positional, c.positional) << c.args.back();
    }
}

}  // namespace
