/*
 * Turns the tool's argument list into a CommandLine by checking every word against a fixed table
 * of commands, each with its exact count of positional arguments and its own options.
 * ParseCommandLine reads that table through Commands(), and CommandLine's typed getters convert
 * option text only when a command asks for it, throwing UsageError on bad input. RunCommandLine
 * answers help and version itself, hands any other command to its callback, and maps exceptions to
 * exit codes 2 and 1. CommandOptions exposes the same table as plain pairs.
 */
#include "cli_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "command_help.h"
#include "platform/system_info.h"

namespace ergolux::cli {
namespace {

// An option a command accepts. takesValue decides whether the parser consumes a value, given after
// '=' or as the next argument, or records the option as a flag. A flag given with =value is a
// usage error.
struct OptionSpec {
    const char* name;  // long name without dashes
    bool takesValue;
};

// positionalCount is the exact number of non-option arguments the command needs: 0 for devices and
// record, 1 for the file commands. The parser rejects any other count.
struct CommandSpec {
    const char* name;
    int positionalCount;
    std::vector<OptionSpec> options;
};

// Built once on first call as a function-local static, so the pointer ParseCommandLine keeps into
// it stays valid. The same name can differ per command: --simulate takes a count for devices but
// is a flag for record.
const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {"devices", 0, {{"simulate", true}, {"wait", true}}},
        {"record",
         0,
         {{"output", true},
          {"pulses", true},
          {"seconds", true},
          {"simulate", false},
          {"rate", true},
          {"energy", true},
          {"deviation", true},
          {"meter", true},
          {"range", true},
          {"name", true},
          {"laser-model", true},
          {"laser-serial", true},
          {"engineer", true},
          {"spec-energy", true},
          {"spec-deviation", true},
          {"yes", false},
          {"stream", true},
          {"check", false},
          {"tolerance", true},
          {"at-least", false},
          // Diagnostics, left out of the usage text: once recording runs, the simulated meter
          // sends N damaged reports of 8 pulses that the library loses (the report of dropped
          // pulses), or the main thread takes no pulses for MS milliseconds; and the lateness of
          // a 10 ms timer on the main thread while recording is printed (benchmarks).
          {"diagnostic-damaged-reports", true},
          {"diagnostic-stall", true},
          {"diagnostic-timer", false}}},
        {"stats", 1, {{"first", true}, {"last", true}, {"json", false}, {"stability", false}}},
        {"check",
         1,
         {{"first", true},
          {"last", true},
          {"energy", true},
          {"deviation", true},
          {"tolerance", true},
          {"at-least", false},
          {"json", false}}},
        {"histogram", 1, {{"bins", true}, {"rule", true}, {"first", true}, {"last", true}, {"json", false}}},
        {"info", 1, {{"json", false}}},
        {"export",
         1,
         {{"output", true}, {"yes", false}, {"format", true}, {"stability", false}, {"tolerance", true}, {"at-least", false}}},
        {"convert", 1, {{"output", true}, {"yes", false}}},
        {"chart",
         1,
         {{"output", true},
          {"width", true},
          {"height", true},
          {"time", false},
          {"first", true},
          {"last", true},
          {"yes", false}}},
        {"report", 1, {{"output", true}, {"first", true}, {"last", true}, {"yes", false}}},
    };
    return commands;
}

}  // namespace

// Copies the table into name/bool pairs in table order, one entry per command, so callers can walk
// the options without seeing OptionSpec.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> CommandOptions() {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, bool>>>> result;
    for (const auto& c : Commands()) {
        auto& entry = result.emplace_back(c.name, std::vector<std::pair<std::string, bool>>{});
        for (const auto& o : c.options) entry.second.emplace_back(o.name, o.takesValue);
    }
    return result;
}

std::optional<std::string> CommandLine::Text(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// std::from_chars takes no leading spaces or '+' sign, and the whole text must be consumed, so
// "20x" fails. A value too large for long long gives result_out_of_range and therefore the "whole
// number" message, not the range message. An absent option returns nullopt without any bounds
// check, so the caller supplies its own default.
std::optional<long long> CommandLine::Integer(const std::string& name, long long min, long long max) const {
    auto text = Text(name);
    if (!text) return std::nullopt;
    long long v = 0;
    const char* b = text->data();
    const char* e = b + text->size();
    auto [p, ec] = std::from_chars(b, e, v);
    // An empty inline value such as --bins= arrives here as an empty string and is rejected.
    if (ec != std::errc{} || p != e || text->empty())
        throw UsageError("--" + name + " needs a whole number, not \"" + *text + "\"");
    if (v < min || v > max)
        throw UsageError("--" + name + " must be between " + std::to_string(min) + " and " + std::to_string(max));
    return v;
}

// Follows the same rules as Integer. The isfinite test also rejects the inf and nan spellings that
// from_chars parses for doubles, so --rate=inf is reported as malformed rather than out of range.
std::optional<double> CommandLine::Number(const std::string& name, double min, double max) const {
    auto text = Text(name);
    if (!text) return std::nullopt;
    double v = 0;
    const char* b = text->data();
    const char* e = b + text->size();
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc{} || p != e || text->empty() || !std::isfinite(v))
        throw UsageError("--" + name + " needs a number, not \"" + *text + "\"");
    if (v < min || v > max) throw UsageError("--" + name + " is out of range: " + *text);
    return v;
}

// Matches args[0] against the table, then walks the remaining words once. A word not starting with
// '-', or a lone "-", is positional; anything else must be -o, -h or a --long option of that
// command. The positional count is checked only after every option, so options and FILE may come
// in any order.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    if (args.empty()) throw UsageError("no command given");
    if (args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
        cl.command = "help";
        cl.positional.assign(args.begin() + 1, args.end());
        return cl;
    }
    if (args[0] == "--version" || args[0] == "-v") {
        cl.command = "version";
        return cl;
    }
    const CommandSpec* spec = nullptr;
    // The loop keeps the last match; the command names in the table are distinct, so at most one
    // matches.
    for (const auto& c : Commands())
        if (args[0] == c.name) spec = &c;
    if (!spec) throw UsageError("unknown command \"" + args[0] + "\"");
    cl.command = spec->name;

    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" is positional because it is shorter than 2 characters. The "-" in "-o -"
        // never reaches this test, since -o consumes the next word.
        if (a.size() < 2 || a[0] != '-') {
            cl.positional.push_back(a);
            continue;
        }
        // Returns at once: words after --help are not checked, and the positional count is not
        // enforced.
        if (a == "--help" || a == "-h") {  // "COMMAND --help" is "help COMMAND"
            cl.command = "help";
            cl.positional = {spec->name};
            return cl;
        }
        std::string name;
        std::optional<std::string> inlineValue;
        // -o is the only short option; any other single-dash word except -h is unknown.
        if (a == "-o") {
            name = "output";
        } else if (a.rfind("--", 0) == 0) {
            name = a.substr(2);
            // Only the first '=' splits, so --rule=width=0.5 gives the name rule and the value
            // width=0.5.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        } else {
            throw UsageError("unknown option " + a + " for " + cl.command);
        }
        const OptionSpec* opt = nullptr;
        for (const auto& o : spec->options)
            if (name == o.name) opt = &o;
        if (!opt) throw UsageError("unknown option " + a + " for " + cl.command);
        // Checked by long name, so "-o A --output B" also counts as given twice.
        if (cl.Has(name)) throw UsageError("option --" + name + " given twice");
        if (opt->takesValue) {
            if (inlineValue) {
                cl.values[name] = *inlineValue;
            } else {
                // The next word is taken even when it begins with '-', so "--first -3" hands "-3"
                // to the typed getter instead of reading it as an option.
                if (i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
                cl.values[name] = args[++i];
            }
        } else {
            if (inlineValue) throw UsageError("option --" + name + " takes no value");
            cl.flags[name] = true;
        }
    }
    // Example: "stats" with no file has 0 positionals against 1 and gets "needs exactly one FILE".
    // "devices foo" has 1 against 0 and gets the message quoting foo; front() is valid there
    // because positional is not empty.
    if (static_cast<int>(cl.positional.size()) != spec->positionalCount) {
        if (spec->positionalCount == 0)
            throw UsageError(cl.command + " takes no file argument (\"" + cl.positional.front() + "\")");
        throw UsageError(cl.command + " needs exactly one FILE");
    }
    return cl;
}

// Written by hand rather than generated from Commands(), so a new option must be added here as
// well. The diagnostic options of record do not appear.
std::string UsageText() {
    return "usage:\n"
           "  ergolux-cli devices [--simulate N] [--wait SECONDS]\n"
           "  ergolux-cli record [-o FILE] [--stream csv|jsonl] [--pulses N | --seconds S]\n"
           "              [--simulate] [--rate HZ]\n"
           "              [--energy MICROJOULE] [--deviation PERCENT] [--meter SERIAL_OR_TAG]\n"
           "              [--range auto|0|1|2|3|4] [--name TEXT] [--laser-model TEXT]\n"
           "              [--laser-serial TEXT] [--engineer TEXT] [--spec-energy MICROJOULE]\n"
           "              [--spec-deviation PERCENT] [--yes]\n"
           "              [--check [--tolerance PERCENT] [--at-least]]\n"
           "  ergolux-cli stats FILE [--first A] [--last B] [--stability] [--json]\n"
           "  ergolux-cli check FILE [--first A --last B] [--energy MICROJOULE] [--deviation PERCENT]\n"
           "              [--tolerance PERCENT] [--at-least] [--json]\n"
           "  ergolux-cli histogram FILE [--rule scott|width=W|auto] [--bins N] [--first A] [--last B] [--json]\n"
           "  ergolux-cli info FILE [--json]\n"
           "  ergolux-cli export FILE -o OUT.txt|OUT.xls|OUT.xlsx [--stability] [--tolerance PERCENT]\n"
           "              [--at-least] [--yes]\n"
           "  ergolux-cli export FILE -o - --format csv|jsonl\n"
           "  ergolux-cli convert IN -o OUT.kiv [--yes]\n"
           "  ergolux-cli chart FILE -o OUT.png|jpg|bmp|pcx|svg|pdf|xls [--width W] [--height H]\n"
           "              [--time] [--first A --last B] [--yes]\n"
           "  ergolux-cli report FILE -o OUT.pdf [--first A --last B] [--yes]\n"
           "  ergolux-cli --version\n"
           "  ergolux-cli help COMMAND      (or COMMAND --help: the command's options and examples)\n"
           "FILE is a measurement file (.kiv) or a plain-text energy list (.txt).\n"
           "chart and report mark the statistic range A..B (default: the cursors stored in FILE).\n"
           "--stream and export -o - write one line per pulse on standard output: pulse number,\n"
           "UTC time (ISO 8601), energy in uJ, negative flag.\n"
           "check judges the range: relative std dev at most the specified deviation, mean within\n"
           "the tolerance (default 10 %) of the specified energy (at least its lower limit with\n"
           "--at-least); what is not given comes from FILE's information.\n"
           "Exit codes: 0 success, 1 failure, 2 usage error, 3 the verdict is FAIL.\n";
}

std::string VersionText() { return "ergolux " + SystemInfo().GetVersion() + "\n"; }

int RunCommandLine(int argc, char** argv, const std::function<int(const CommandLine&)>& run) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const CommandLine cl = ParseCommandLine(args);
        if (cl.command == "help") {
            // help accepts at most one name. With none it prints the general usage; with an
            // unknown name it raises a usage error.
            if (cl.positional.size() > 1) throw UsageError("help takes one COMMAND");
            if (cl.positional.empty()) {
                std::cout << UsageText();
                return 0;
            }
            const CommandHelp* help = FindCommandHelp(cl.positional.front());
            if (!help) throw UsageError("unknown command \"" + cl.positional.front() + "\"");
            std::cout << CommandHelpText(*help);
            return 0;
        }
        if (cl.command == "version") {
            std::cout << VersionText();
            return 0;
        }
        return run(cl);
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

}  // namespace ergolux::cli
