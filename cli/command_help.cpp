/*
 * Holds the per-command help table and renders it in three forms: the text for "help COMMAND", a
 * groff manual page and a bash completion script, all drawn from one source. Each entry carries a
 * synopsis, a description split into paragraphs at blank lines, its options with optional
 * completion hints, examples, and the file endings its FILE argument takes. The text help wraps
 * words with Wrap, and the manual page passes every table string through Roff. The text help and
 * the manual page both end with the exit codes from ExitCodeHelps. This table is separate from the
 * parser's table in cli_options.cpp, so an option must be added to both.
 */
#include "command_help.h"

#include <sstream>

namespace ergolux::cli {
namespace {

// Space-separated endings the completion script offers for a command's FILE argument. devices and
// record have nullptr here, since they take no FILE.
constexpr const char* kMeasurementFiles = "kiv txt";

// Shared option entries. kFirst and kLast describe a range that defaults to the whole series;
// stats, check and histogram use them.
const OptionHelp kFirst{"first", "A", "First pulse of the range (from 1; default: the first pulse)."};
const OptionHelp kLast{"last", "B", "Last pulse of the range (default: the last pulse)."};
// chart and report use these instead, because their range defaults to the cursors stored in FILE.
const OptionHelp kFirstCursor{"first", "A", "First pulse of the marked statistic range (default: the left cursor "
                                            "stored in FILE)."};
const OptionHelp kLastCursor{"last", "B", "Last pulse of the marked statistic range (default: the right cursor "
                                          "stored in FILE)."};
// A nullptr argument marks an option without a value. OptionName and the manual page then print no
// placeholder, and the completion script gives it no value case.
const OptionHelp kJson{"json", nullptr, "Print one JSON object instead of text."};
const OptionHelp kYes{"yes", nullptr, "Replace the file to write when it exists (without it an existing file is a failure)."};

}  // namespace

// A function-local static built once. FindCommandHelp returns pointers into it, and BashCompletion
// compares addresses with its back(), so both rely on this one vector. In a description, "\n\n"
// starts a new paragraph. An option's fourth string, when present, is its completion hint:
// "files:" followed by endings, or "words:" followed by the allowed values.
const std::vector<CommandHelp>& CommandHelps() {
    static const std::vector<CommandHelp> commands = {
        {"devices",
         "[--simulate N] [--wait SECONDS]",
         "list the attached meters",
         "Lists the attached meters, one a line: key, serial number, tag, hardware version and whether "
         "it is connected, separated by tabs. With no meter the list is empty, standard error says "
         "\"no meter found\" and the exit code is 0.",
         nullptr,
         {{"simulate", "N", "Plug N simulated meters (0 to 64) first, to try the tool without hardware."},
          {"wait", "SECONDS",
           "How long to wait for meters to settle after they were plugged in (default 2, with --simulate "
           "10)."}},
         {{"ergolux-cli devices --simulate 2", "lists two simulated meters"}}},
        {"record",
         "[-o FILE] [--stream csv|jsonl] [--pulses N | --seconds S] [--check] [OPTION...]",
         "record pulses from a meter into a measurement file",
         "Connects to a meter (the first one found, or the one --meter names), records its pulses into a "
         "new measurement and saves it as FILE. Recording stops after --pulses or --seconds, or when the "
         "tool is interrupted (Ctrl+C); the pulses recorded so far are saved in every case.\n\n"
         "The tool checks that it can write FILE before it records. While it records, an automatic save "
         "of its own is kept; one left by a run that ended without saving is named on standard error. "
         "When the meter sent pulses faster than they were taken, the file is saved all the same, keeps "
         "the count (DroppedPulses in info) and the tool exits 1 with \"N pulses were dropped\".\n\n"
         "Interrupted by a signal (Ctrl+C, the terminal closing, a termination request), it saves what it "
         "recorded, says so and exits 128 plus the signal's number (130 for Ctrl+C).\n\n"
         "With --stream each pulse is also written as a line on standard output while recording (then "
         "-o may be left out and no file is written): pulse number, UTC time in ISO 8601 with "
         "microseconds, energy in uJ and the negative flag. A slow reader never costs a pulse in the file: "
         "lines that could not be written in time are counted, said on standard error and make the exit "
         "code 1. A reader that goes away ends the recording; the file is saved and the exit code is 0.",
         nullptr,
         {{"output", "FILE", "The measurement file to write; it must end in .kiv.", "files:kiv"},
          {"pulses", "N", "Stop after exactly N pulses."},
          {"seconds", "S", "Stop after S seconds."},
          {"simulate", nullptr, "Record from a simulated meter instead of a real one."},
          {"rate", "HZ", "Pulses per second of the simulated meter (default 1000)."},
          {"energy", "MICROJOULE", "Mean pulse energy of the simulated meter (default 100)."},
          {"deviation", "PERCENT", "Relative standard deviation of the simulated meter's energies (default 2)."},
          {"meter", "SERIAL_OR_TAG", "Record from the meter with this serial number or tag."},
          {"range", "RANGE",
           "Set the meter's measuring range first: auto, or 0 (0..250 nJ), 1 (..2.5 uJ), 2 (..25 uJ), "
           "3 (..250 uJ), 4 (..500 uJ).",
           "words:auto 0 1 2 3 4"},
          {"name", "TEXT", "Name of the measurement, kept in the file."},
          {"laser-model", "TEXT", "Laser model, kept in the file."},
          {"laser-serial", "TEXT", "Laser serial number, kept in the file."},
          {"engineer", "TEXT", "Engineer's name, kept in the file."},
          {"spec-energy", "MICROJOULE", "Specified energy of the laser, kept in the file."},
          {"spec-deviation", "PERCENT", "Specified relative deviation of the laser, kept in the file."},
          {"stream", "FORMAT", "Also write each pulse as a line on standard output: csv or jsonl.", "words:csv jsonl"},
          {"check", nullptr,
           "After saving, judge the recording as the check command does, with --spec-energy and "
           "--spec-deviation; exit 3 when the verdict is FAIL."},
          {"tolerance", "PERCENT", "Energy tolerance of the verdict around the specified energy (default 10)."},
          {"at-least", nullptr, "The verdict accepts any mean above the tolerance's lower limit."},
          kYes},
         {{"ergolux-cli record -o run1.kiv --pulses 10000", "records exactly 10000 pulses from the first meter"},
          {"ergolux-cli record -o demo.kiv --simulate --rate 1000 --seconds 10 --name Burn-in",
           "records ten seconds from a simulated meter"},
          {"ergolux-cli record --simulate --seconds 5 --stream csv", "prints five seconds of simulated pulses as CSV"},
          {"ergolux-cli record --pulses 10000 -o unit42.kiv --spec-energy 100 --spec-deviation 2 --check",
           "records and judges a laser; exit 3 when it fails"}}},
        {"stats",
         "FILE [--first A] [--last B] [--stability] [--json]",
         "print the statistics of a pulse range",
         "Prints the number of pulses, the smallest and largest energy with their pulse numbers, the mean "
         "and the relative standard deviation of the pulses A to B of FILE.",
         kMeasurementFiles,
         {kFirst, kLast,
          {"stability", nullptr,
           "Also print the stability figures: peak-to-peak, median, the 0.135, 2.275, 97.725 and 99.865 % "
           "percentiles, the bands around the mean holding 95.45 and 99.73 % of the pulses, the drift per "
           "hour and the relative Allan deviation."},
          kJson},
         {{"ergolux-cli stats run1.kiv --first 100 --last 5000 --json", "statistics of pulses 100 to 5000 as JSON"}}},
        {"check",
         "FILE [--first A --last B] [--energy MICROJOULE] [--deviation PERCENT] [--tolerance PERCENT] "
         "[--at-least] [--json]",
         "judge a pulse range against the laser's specified values",
         "Prints one line with the verdict (PASS or FAIL) and the figures it used: the range passes when "
         "its relative standard deviation is at most the specified deviation and its mean lies within the "
         "tolerance of the specified energy. A value not given comes from FILE's information; one not set "
         "at all is not checked. Exit 0 for PASS, 3 for FAIL.",
         kMeasurementFiles,
         {kFirst, kLast,
          {"energy", "MICROJOULE", "Specified energy (default: the one stored in FILE)."},
          {"deviation", "PERCENT", "Specified relative deviation (default: the one stored in FILE)."},
          {"tolerance", "PERCENT", "Energy tolerance around the specified energy (default 10)."},
          {"at-least", nullptr, "Accept any mean above the tolerance's lower limit."},
          kJson},
         {{"ergolux-cli check run1.kiv --energy 100 --deviation 2", "PASS or FAIL for the whole measurement"}}},
        {"histogram",
         "FILE [--rule scott|width=W|auto] [--bins N] [--first A] [--last B] [--json]",
         "print the energy histogram of a pulse range",
         "Prints the histogram of the energies of the pulses A to B of FILE: a class's energy and its "
         "count, one class a line.",
         kMeasurementFiles,
         {{"rule", "RULE",
           "scott (N classes of Scott's width around the mean, the outer classes holding what lies beyond; "
           "the default), width=W (classes of width W from the smallest to the largest energy) or auto "
           "(the Freedman-Diaconis count from the smallest to the largest energy).",
           "words:scott width= auto"},
          {"bins", "N", "Number of classes of the scott rule (1 to 100000)."},
          kFirst,
          kLast,
          kJson},
         {{"ergolux-cli histogram run1.kiv --bins 20", "a histogram in 20 classes"}}},
        {"info",
         "FILE [--json]",
         "print the information stored with a measurement",
         "Prints the measurement information of FILE (name, laser, engineer, specified energy and "
         "deviation, meter, scaling factor, cursors, automatic stop, dropped pulses) and its number of "
         "pulses.",
         kMeasurementFiles,
         {kJson},
         {{"ergolux-cli info run1.kiv", "shows what is stored with run1.kiv"}}},
        {"export",
         "FILE -o OUT [--stability] [--tolerance PERCENT] [--at-least] [--yes] | FILE -o - --format csv|jsonl",
         "export the pulses as text or a spreadsheet",
         "Writes the pulses of FILE with their times as a text file (OUT ending in .txt) or a spreadsheet "
         "(.xls or .xlsx). A spreadsheet also holds the sheet Stability: the verdict against the "
         "specified values and the stability figures of all pulses. With -o - and --format, writes one "
         "line per pulse on standard output, as record --stream does.",
         kMeasurementFiles,
         {{"output", "OUT", "The file to write; its ending chooses the format; - for standard output.",
           "files:txt xls xlsx"},
          {"format", "FORMAT", "The line format on standard output: csv or jsonl.", "words:csv jsonl"},
          {"stability", nullptr,
           "Begin the text file with the verdict and the stability figures of all pulses, one line each "
           "starting with #, before the pulses' lines."},
          {"tolerance", "PERCENT", "Energy tolerance of the exported verdict around the specified energy (default 10)."},
          {"at-least", nullptr, "The exported verdict accepts any mean above the tolerance's lower limit."},
          kYes},
         {{"ergolux-cli export run1.kiv -o run1.xlsx", "writes a spreadsheet"},
          {"ergolux-cli export run1.kiv -o run1.txt --stability", "writes a text file with the figures on top"}}},
        {"convert",
         "IN -o OUT.kiv [--yes]",
         "turn a plain-text energy list into a measurement file",
         "Reads IN (a measurement file or a plain-text energy list) and saves it as the measurement file "
         "OUT.kiv.",
         kMeasurementFiles,
         {{"output", "OUT.kiv", "The measurement file to write; it must end in .kiv.", "files:kiv"}, kYes},
         {{"ergolux-cli convert energies.txt -o energies.kiv", "turns an energy list into a measurement file"}}},
        {"chart",
         "FILE -o OUT [--width W] [--height H] [--time] [--first A --last B] [--yes]",
         "draw the measurement's chart as an image",
         "Draws the chart of FILE as the window shows it, with the statistic range A..B marked. The ending "
         "of OUT chooses the format: png, jpg, bmp, pcx, svg, pdf, or xls (the chart's data as a "
         "spreadsheet).",
         kMeasurementFiles,
         {{"output", "OUT", "The image to write.", "files:png jpg bmp pcx svg pdf xls"},
          {"width", "W", "Width in pixels (default 1024)."},
          {"height", "H", "Height in pixels (default 768)."},
          {"time", nullptr, "Time on the horizontal axis instead of pulse numbers."},
          kFirstCursor,
          kLastCursor,
          kYes},
         {{"ergolux-cli chart run1.kiv -o run1.png --width 1600 --height 900", "a PNG of 1600 by 900 pixels"}}},
        {"report",
         "FILE -o OUT.pdf [--first A --last B] [--yes]",
         "write the one-page measurement report",
         "Writes the measurement report of FILE as a PDF page: the information, the statistics of the "
         "range A..B and the chart.",
         kMeasurementFiles,
         {{"output", "OUT.pdf", "The PDF file to write.", "files:pdf"}, kFirstCursor, kLastCursor, kYes},
         {{"ergolux-cli report run1.kiv -o run1.pdf", "the report of run1.kiv"}}},
    };
    return commands;
}

// Linear search by exact name. It returns nullptr for an unknown name, which RunCommandLine turns
// into a usage error; help and version have no entry.
const CommandHelp* FindCommandHelp(const std::string& name) {
    for (const auto& c : CommandHelps())
        if (name == c.name) return &c;
    return nullptr;
}

// Printed in this order at the end of every command's text help and as the manual page's EXIT
// STATUS section. 130 is 128 plus SIGINT's number 2, just as 129 and 143 use SIGHUP's 1 and
// SIGTERM's 15.
const std::vector<std::pair<int, const char*>>& ExitCodeHelps() {
    static const std::vector<std::pair<int, const char*>> codes = {
        {0, "success"},
        {1, "failure; one line on standard error says why"},
        {2, "usage error (unknown command or option, missing or malformed value)"},
        {3, "check, or record --check: the verdict is FAIL"},
        {130, "record interrupted by Ctrl+C, after saving what it recorded (128 plus the signal's number "
              "for other signals: 129 SIGHUP, 143 SIGTERM)"},
    };
    return codes;
}

namespace {

// The heading of an option in the text help. output also shows the -o alias the parser accepts,
// and any value placeholder follows, as in "--bins N" or "-o, --output FILE".
std::string OptionName(const OptionHelp& o) {
    std::string name = std::string(o.name) == "output" ? "-o, --output" : std::string("--") + o.name;
    if (o.argument) name += std::string(" ") + o.argument;
    return name;
}

// Appends text wrapped at width, each line starting with indent spaces.
void Wrap(std::ostringstream& out, const std::string& text, std::size_t indent, std::size_t width) {
    // Greedy fill: operator>> splits on any whitespace, so single newlines and runs of spaces
    // collapse to one space. A word moves to a new line only when it would pass width, and a word
    // longer than width still gets a line of its own. Example with indent 2 and width 20: words of
    // 4 and 13 letters end at columns 6 and 20 on one line, and a following 1-letter word would
    // need 22, so it wraps.
    std::istringstream words(text);
    std::string word;
    std::size_t column = 0;
    while (words >> word) {
        if (column > 0 && column + 1 + word.size() > width) {
            out << "\n";
            column = 0;
        }
        if (column == 0) {
            out << std::string(indent, ' ') << word;
            column = indent + word.size();
        } else {
            out << ' ' << word;
            column += 1 + word.size();
        }
    }
    // Always ends with a newline, so an empty text yields just one empty line.
    out << "\n";
}

// Splits at each "\n\n" and keeps empty pieces. "A\n\nB" gives A and B. A text ending in "\n\n"
// gives a last empty paragraph, because start then equals size and the loop runs once more. An
// empty text gives one empty paragraph.
std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find("\n\n", start);
        result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return result;
}

// Text for groff: a backslash is written as \e, a dash as \- (a minus: options stay searchable and
// copyable), and a line must not start with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // \& is a zero-width character, so a leading period or apostrophe is no longer read by groff
    // as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

// Layout: the usage line, then each description paragraph indented 2 and followed by a blank line.
// Options and examples come next, each heading at indent 2 with its text wrapped at 6, and either
// block is left out when empty. The exit codes come last.
std::string CommandHelpText(const CommandHelp& c, std::size_t width) {
    std::ostringstream out;
    out << "usage: ergolux-cli " << c.name << " " << c.synopsis << "\n\n";
    for (const auto& p : Paragraphs(c.description)) {
        Wrap(out, p, 2, width);
        out << "\n";
    }
    if (!c.options.empty()) {
        out << "options:\n";
        for (const auto& o : c.options) {
            out << "  " << OptionName(o) << "\n";
            Wrap(out, o.text, 6, width);
        }
        out << "\n";
    }
    if (!c.examples.empty()) {
        out << "examples:\n";
        for (const auto& e : c.examples) {
            out << "  " << e.command << "\n";
            Wrap(out, e.text, 6, width);
        }
        out << "\n";
    }
    out << "exit codes:\n";
    for (const auto& [code, text] : ExitCodeHelps()) out << "  " << code << "  " << text << "\n";
    return out.str();
}

// Uses the man macros: .TH sets the title with an empty date field and the version, .SH opens
// sections, .SS a subsection per command, and .TP a tagged paragraph whose next line is the tag.
// \fB, \fI and \fR switch to bold, italic and roman. Every table string goes through Roff; literal
// markup written here is escaped by hand, as in ergolux\-cli.
std::string ManualPage(const std::string& version) {
    std::ostringstream out;
    // The first line is a roff comment (.\"), so it does not appear on the rendered page.
    out << ".\\\" Generated by the build from ergolux-cli's command table; edit cli/command_help.cpp.\n"
        << ".TH ERGOLUX\\-CLI 1 \"\" \"ergolux " << Roff(version) << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << "ergolux\\-cli \\- record and analyse laser pulse energies from Kiv meters without a window\n"
        << ".SH SYNOPSIS\n";
    // Each synopsis line is the bold command name followed by its escaped synopsis, ended by .br
    // so the next command starts on its own line.
    for (const auto& c : CommandHelps())
        out << ".B ergolux\\-cli " << c.name << "\n" << Roff(c.synopsis) << "\n.br\n";
    out << ".B ergolux\\-cli help\n[\\fICOMMAND\\fR]\n.br\n"
        << ".B ergolux\\-cli \\-\\-version\n"
        << ".SH DESCRIPTION\n"
        << ".B ergolux\\-cli\n"
        << "does the work of the measuring application\n"
        << ".BR ergolux (1)\n"
        << "without a window, for test stations and scripts: it lists and records from meters and reads, "
           "converts, exports and draws measurement files.\n"
        << ".PP\n"
        << "A\n.I FILE\nis a measurement file (\\fB.kiv\\fR) or a plain-text energy list (\\fB.txt\\fR). "
           "Options take their value as the next argument or after \\fB=\\fR (\\fB\\-\\-bins=20\\fR). "
           "\\fBergolux\\-cli help\\fR \\fICOMMAND\\fR, or \\fICOMMAND\\fR \\fB\\-\\-help\\fR, prints what this "
           "page says of the command.\n"
        << ".SH COMMANDS\n";
    for (const auto& c : CommandHelps()) {
        out << ".SS \"" << c.name << " " << Roff(c.synopsis) << "\"\n";
        bool first = true;
        for (const auto& p : Paragraphs(c.description)) {
            // Paragraphs after the first are separated by .PP, the manual page's form of the text
            // help's blank line.
            if (!first) out << ".PP\n";
            first = false;
            out << Roff(p) << "\n";
        }
        for (const auto& o : c.options) {
            out << ".TP\n";
            // Mirrors OptionName: output also shows the -o alias.
            if (std::string(o.name) == "output")
                out << "\\fB\\-o\\fR, \\fB\\-\\-output\\fR";
            else
                out << "\\fB\\-\\-" << Roff(o.name) << "\\fR";
            out << (o.argument ? std::string(" \\fI") + Roff(o.argument) + "\\fR" : std::string()) << "\n";
            out << Roff(o.text) << "\n";
        }
    }
    out << ".SH EXIT STATUS\n";
    for (const auto& [code, text] : ExitCodeHelps()) out << ".TP\n.B " << code << "\n" << Roff(text) << "\n";
    out << ".SH EXAMPLES\n";
    for (const auto& c : CommandHelps())
        for (const auto& e : c.examples)
            out << ".TP\n.B " << Roff(e.command) << "\n" << Roff(e.text) << "\n";
    out << ".SH FILES\n"
        << ".TP\n.I ~/.local/share/Qor Taviron/Ergolux/\n"
           "Settings, the log and the automatic saves of recordings (as for the window).\n"
        << ".SH SEE ALSO\n"
        << ".BR ergolux (1),\n.BR sorvik (3)\n";
    return out.str();
}

// Produces a bash script that defines _ergolux_cli and registers it with complete -F. The helper
// _ergolux_cli_files reads $cur from its caller, since bash locals are visible to the functions a
// function calls. It offers every folder, plus the files whose ending appears in its
// space-separated argument.
std::string BashCompletion() {
    std::ostringstream out;
    out << "# bash completion for ergolux-cli; generated by the build from the tool's command table.\n"
        << "_ergolux_cli_files() {\n"
        << "    # Folders, and the candidate files that end in one of the endings given in $1.\n"
        << "    local -a endings candidates\n"
        << "    local f ending\n"
        << "    read -r -a endings <<<\"$1\"\n"
        << "    mapfile -t candidates < <(compgen -f -- \"$cur\")\n"
        << "    compopt -o filenames 2>/dev/null\n"
        << "    for f in \"${candidates[@]}\"; do\n"
        << "        if [[ -d $f ]]; then COMPREPLY+=(\"$f\"); continue; fi\n"
        << "        for ending in \"${endings[@]}\"; do\n"
        << "            [[ $f == *.\"$ending\" ]] && { COMPREPLY+=(\"$f\"); break; }\n"
        << "        done\n"
        << "    done\n"
        << "}\n"
        << "_ergolux_cli() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    local command=${COMP_WORDS[1]} options= files= i\n"
        << "    COMPREPLY=()\n"
        << "    if ((COMP_CWORD == 1)); then\n"
        << "        COMPREPLY=($(compgen -W '";
    // Word 1 is a command name or help, --help or --version; the trailing space separates the last
    // name from "help".
    for (const auto& c : CommandHelps()) out << c.name << " ";
    out << "help --help --version' -- \"$cur\"))\n"
        << "        return\n"
        << "    fi\n"
        << "    case $command in\n"
        << "    help) ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W '";
    // Names are separated by spaces with none after the last; the last is found by comparing with
    // back() of the same static vector.
    for (const auto& c : CommandHelps()) out << c.name << (&c == &CommandHelps().back() ? "" : " ");
    out << "' -- \"$cur\")); return ;;\n";
    // One case branch per command. When the previous word is an option that takes a value,
    // completion follows that option's hint and returns, so a value is never completed as an
    // option or a FILE.
    for (const auto& c : CommandHelps()) {
        out << "    " << c.name << ")\n";
        // The value of an option that takes one.
        out << "        case $prev in\n";
        for (const auto& o : c.options) {
            // A flag gets no value case, so the word after a flag is completed normally.
            if (!o.argument) continue;
            out << "        " << (std::string(o.name) == "output" ? "-o|--output" : std::string("--") + o.name)
                << ")";
            const std::string completion = o.completion ? o.completion : "";
            // Both prefixes are 6 characters long, so substr(6) is the list after the colon.
            // "words:scott width= auto" offers width= as a word to keep typing after.
            if (completion.rfind("files:", 0) == 0)
                out << " _ergolux_cli_files '" << completion.substr(6) << "';";
            else if (completion.rfind("words:", 0) == 0)
                out << " COMPREPLY=($(compgen -W '" << completion.substr(6) << "' -- \"$cur\"));";
            // An option without a hint still returns, so a free value such as --name TEXT gets no
            // suggestions.
            out << " return ;;\n";
        }
        out << "        esac\n";
        out << "        options='";
        // The option list for a word starting with '-' puts -o before --output and always ends
        // with --help, which the parser accepts for every command.
        for (const auto& o : c.options) out << (std::string(o.name) == "output" ? "-o --output " : "") << "--" << o.name << " ";
        out << "--help'\n";
        // files stays empty for devices and record, so there a word not starting with '-' gets no
        // completion.
        if (c.fileEndings) out << "        files='" << c.fileEndings << "'\n";
        out << "        ;;\n";
    }
    // Any other command word gets no completion. After the case, a word starting with '-' is
    // completed from the options; otherwise it is completed from files, if the command takes one.
    out << "    *) return ;;\n"
        << "    esac\n"
        << "    if [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        << "    elif [[ -n $files ]]; then\n"
        << "        _ergolux_cli_files \"$files\"\n"
        << "    fi\n"
        << "}\n"
        << "complete -F _ergolux_cli ergolux-cli\n";
    return out.str();
}

}  // namespace ergolux::cli
