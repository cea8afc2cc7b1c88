// The commands that work on measurement files: stats, histogram, info, export, convert.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli_commands.h"
#include "cli_output.h"
#include "cli_user_interface.h"
#include "pulse_stream.h"
#include "data/energy.h"
#include "data/measurement_information.h"
#include "output/histogram_bins.h"
#include "output/kiv_export.h"

namespace ergolux::cli {
namespace fs = std::filesystem;

namespace {

// The size check comes first so that s.size() - tail.size() cannot wrap around; "out.xls" ends in
// ".xls" but not in ".xlsx".
bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Statistics over the range given by --first/--last (the whole series by default).
void CalculateRange(TEnergy& series, const CommandLine& cl, const std::string& path) {
    // An empty series fails here, before any range is read.
    if (series.Count() <= 0) throw Failure(path + " holds no pulses");
    const auto first = cl.Integer("first", 1, INT32_MAX).value_or(1);
    // Only a range that starts and ends past the last pulse is refused here. With 100 pulses,
    // 150..200 throws, but 90..150 goes on to CalcStatistics, which decides.
    const auto last = cl.Integer("last", 1, INT32_MAX).value_or(series.Count());
    if (first > series.Count() && last > series.Count())
        throw Failure("the range " + std::to_string(first) + ".." + std::to_string(last) + " lies beyond the " +
                      std::to_string(series.Count()) + " pulses of " + path);
    // Both options are bounded by INT32_MAX, so the casts keep their values.
    if (!series.CalcStatistics(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)))
        throw Failure("no statistics for pulses " + std::to_string(first) + ".." + std::to_string(last) + " of " +
                      path);
}

// 1-based pulse number of the first pulse in the calculated range holding the value.
std::int32_t PulseOf(const TEnergy& series, double value) {
    const TKivStats& s = series.Stats();
    const auto energies = series.Energies();
    // Pulse numbers are 1-based, so pulse p is index p - 1. The loop also stops at Count() even
    // when LastPulse is higher. The comparison is exact: the first equal pulse wins, and 0 means
    // no pulse in the range matched.
    for (std::int32_t p = s.FirstPulse; p <= s.LastPulse && p <= series.Count(); ++p)
        if (energies[static_cast<std::size_t>(p - 1)] == value) return p;
    return 0;
}

// export FILE -o - --format csv|jsonl: the pulses as lines on standard output.
int ExportLines(const CommandLine& cl, const std::string& path, const std::string& out) {
    // The checks run in order: a format must be given, it must be known, and only then is "-o FILE
    // --format csv" refused for not writing to standard output.
    const auto name = cl.Text("format");
    if (!name) throw UsageError("export -o - needs --format csv|jsonl");
    const auto format = PulseLineFormatNamed(*name);
    if (!format) throw UsageError("--format must be csv or jsonl, not \"" + *name + "\"");
    if (out != "-") throw UsageError("--format needs -o - (standard output)");
    auto series = LoadFile(path);
    const auto energies = series->Energies();
    const auto times = series->Times();
    TPulseLineFormatter formatter(*format);
    std::string text;
    // Anything still buffered in std::cout is written before the lines go through stdout with
    // fwrite.
    std::cout.flush();
    for (std::size_t i = 0; i < energies.size(); ++i) {
        formatter.Append(text, static_cast<std::int64_t>(i) + 1, energies[i], times[i], false);
        // Text is written once it reaches 1 MiB (1 << 20 = 1048576 bytes) and after the last
        // pulse. An empty series writes nothing.
        if (text.size() >= (std::size_t{1} << 20) || i + 1 == energies.size()) {
            // A short write stops the loop; the fflush below judges the error.
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) break;
            text.clear();
        }
    }
    // A reader that closed the pipe (EPIPE) still ends with exit code 0; any other flush error
    // becomes a Failure.
    if (std::fflush(stdout) != 0 && errno != EPIPE) throw Failure("cannot write the lines: " + std::string(std::strerror(errno)));
    return 0;
}

}  // namespace

void WriteOutput(const std::string& path, const std::string& out, std::int64_t count,
                 const std::function<bool()>& write) {
    bool written = false;
    try {
        // write() returns false when the sheet cannot take all the pulses; count is used only in
        // that message. Any exception becomes a Failure that names the output.
        written = write();
    } catch (const std::exception& e) {
        throw Failure("cannot write " + out + ": " + e.what());
    }
    if (!written)
        throw Failure(path + " holds " + std::to_string(count) +
                      " pulses, more than the sheet can take; give --yes to export only the first ones");
}

std::unique_ptr<TEnergy> LoadFile(const std::string& path) {
    std::error_code ec;
    // A folder, a missing path, or an error while checking all give "no such file".
    if (!fs::is_regular_file(path, ec)) throw Failure("cannot read " + path + ": no such file");
    auto series = std::make_unique<TEnergy>();
    std::string errorText;
    if (!series->Load(path, errorText)) {
        // Loader texts that already name the file are passed on unchanged, so the path does not
        // appear twice.
        if (errorText.find(path) != std::string::npos) throw Failure(errorText);  // names the file already
        throw Failure("cannot read " + path + ": " + (errorText.empty() ? "not a measurement file" : errorText));
    }
    return series;
}

int RunStats(const CommandLine& cl) {
    // at(0) throws std::out_of_range when there is no positional argument.
    const std::string path = cl.positional.at(0);
    auto series = LoadFile(path);
    // --stability skips the range options and the minimum and maximum report.
    if (cl.Has("stability")) {
        PrintStability(*series, cl, path);
        return 0;
    }
    CalculateRange(*series, cl, path);
    const TKivStats& s = series->Stats();
    // PulseOf reads the range from Stats(), so it must run after CalculateRange.
    const std::int32_t minPulse = PulseOf(*series, s.Minimum);
    const std::int32_t maxPulse = PulseOf(*series, s.Maximum);
    if (cl.Has("json")) {
        JsonObject o;
        o.Integer("count", s.ValueCount)
            .Integer("first", s.FirstPulse)
            .Integer("last", s.LastPulse)
            .Number("min", s.Minimum)
            .Integer("min_pulse", minPulse)
            .Number("max", s.Maximum)
            .Integer("max_pulse", maxPulse)
            .Number("mean", s.Mean)
            .Number("rel_std_dev", s.RelStdDev);
        std::cout << o.Text() << "\n";
    } else {
        std::cout << "shots:        " << s.ValueCount << "\n"
                  << "first pulse:  " << s.FirstPulse << "\n"
                  << "last pulse:   " << s.LastPulse << "\n"
                  << "min:          " << ReadableNumber(s.Minimum) << " uJ (pulse " << minPulse << ")\n"
                  << "max:          " << ReadableNumber(s.Maximum) << " uJ (pulse " << maxPulse << ")\n"
                  << "mean:         " << ReadableNumber(s.Mean) << " uJ\n"
                  << "rel. std dev: " << ReadableNumber(s.RelStdDev) << " %\n";
    }
    return 0;
}

int RunHistogram(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    // The rule defaults to scott, which needs --bins between 1 and 100000. Every other rule
    // refuses --bins.
    const std::string ruleText = cl.Text("rule").value_or("scott");
    std::optional<THistogramRule> rule = THistogramRule::Parse(ruleText);
    if (!rule) throw UsageError("--rule takes scott, width=W (W above 0) or auto: " + ruleText);
    if (rule->kind == THistogramRule::Scott) {
        const auto bins = cl.Integer("bins", 1, 100000);
        if (!bins) throw UsageError("histogram needs --bins N");
        rule->bins = static_cast<int>(*bins);
    } else if (cl.Has("bins")) {
        throw UsageError("--bins goes with --rule scott only");
    }
    auto series = LoadFile(path);
    CalculateRange(*series, cl, path);
    const TKivStats& s = series->Stats();
    THistogramSummary summary;
    summary.minimum = s.Minimum;
    summary.maximum = s.Maximum;
    summary.mean = s.Mean;
    // The relative deviation is a percentage, so it is made absolute. A mean of 200 uJ at 1.5 %
    // gives 3 uJ.
    summary.stdDev = s.RelStdDev * s.Mean / 100.0;
    if (rule->kind == THistogramRule::Width) {
        // A given width is checked against the value range before any bins are made; an empty text
        // means it fits.
        const std::string problem = THistogramBins::WidthProblem(rule->width, s.Minimum, s.Maximum);
        if (!problem.empty()) throw Failure(problem);
    }
    const THistogramBins bins = THistogramBins::Make(s.Values(), *rule, summary);
    const std::vector<double> x = bins.PointX(), y = bins.PointY();
    // Point k + 1 is bin k; the outer bins hold every value beyond them.
    std::vector<double> outer;
    // The outer list holds point numbers (k + 1), not bin indices.
    for (int k = 0; k < bins.Count(); ++k)
        if (bins.IsOuter(k)) outer.push_back(k + 1);
    if (cl.Has("json")) {
        std::cout << JsonObject()
                         .String("rule", rule->Name())
                         .Integer("bins", bins.Count())
                         .Number("bin_width", bins.width)
                         .Number("min", s.Minimum)
                         .Number("max", s.Maximum)
                         .Array("x", x)
                         .Array("y", y)
                         .Array("outer", outer)
                         .Text()
                  << "\n";
    } else {
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
            std::cout << ReadableNumber(x[i]) << "\t" << NumberText(y[i]);
            // Point i is bin i - 1, and point 0 is no bin. With 10 bins, point 1 is bin 0 and is
            // marked "<=" its upper edge when outer; point 10 is bin 9 and is marked ">=" its
            // lower edge.
            const int k = static_cast<int>(i) - 1;
            if (k == 0 && bins.IsOuter(k)) std::cout << "\t<= " << ReadableNumber(bins.UpperEdge(k));
            if (k > 0 && bins.IsOuter(k)) std::cout << "\t>= " << ReadableNumber(bins.LowerEdge(k));
            std::cout << "\n";
        }
    }
    return 0;
}

int RunInfo(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    auto series = LoadFile(path);
    // JSON keeps the field names as keys; the text form puts Remarks on one line with OneLine.
    const TMeasurementInformation& i = series->Information();
    if (cl.Has("json")) {
        JsonObject o;
        o.String("NameOfMeasurement", i.NameOfMeasurement)
            .String("LaserModel", i.LaserModel)
            .String("LaserSerialNumber", i.LaserSerialNumber)
            .Number("SpecifiedEnergy", i.SpecifiedEnergy)
            .Number("SpecifiedDeviation", i.SpecifiedDeviation)
            .String("Engineer", i.Engineer)
            .String("Remarks", i.Remarks)
            .String("UsedKivSerialNumber", i.UsedKivSerialNumber)
            .Number("UsedScalingFactor", i.UsedScalingFactor)
            .Integer("LeftCursorPosition", i.LeftCursorPosition)
            .Integer("RightCursorPosition", i.RightCursorPosition)
            .Integer("AutoStop Counter", i.AutoStopCounter)
            .Integer("AutoStop Mode", i.AutoStopMode)
            .Bool("AutoCursor", i.AutoCursor)
            .Integer("DroppedPulses", i.DroppedPulses)
            .Integer("pulses", series->Count());
        std::cout << o.Text() << "\n";
    } else {
        std::cout << "Name of measurement:  " << i.NameOfMeasurement << "\n"
                  << "Laser model:          " << i.LaserModel << "\n"
                  << "Laser serial number:  " << i.LaserSerialNumber << "\n"
                  << "Specified energy:     " << NumberText(i.SpecifiedEnergy) << " uJ\n"
                  << "Specified deviation:  " << NumberText(i.SpecifiedDeviation) << " %\n"
                  << "Engineer:             " << i.Engineer << "\n"
                  << "Remarks:              " << TCliUserInterface::OneLine(i.Remarks) << "\n"
                  << "Meter serial number:  " << i.UsedKivSerialNumber << "\n"
                  << "Scaling factor:       " << NumberText(i.UsedScalingFactor) << "\n"
                  << "Left cursor:          " << i.LeftCursorPosition << "\n"
                  << "Right cursor:         " << i.RightCursorPosition << "\n"
                  << "Auto-stop counter:    " << i.AutoStopCounter << "\n"
                  << "Auto-stop mode:       " << int(i.AutoStopMode) << "\n"
                  << "Auto cursor:          " << (i.AutoCursor ? "yes" : "no") << "\n"
                  << "Pulses:               " << series->Count() << "\n"
                  << "Dropped pulses:       " << i.DroppedPulses << "\n";
    }
    return 0;
}

int RunExport(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    const auto out = cl.Text("output");
    if (!out) throw UsageError("export needs -o OUT");
    // Writing to "-" or giving --format switches to pulse lines, and --stability is refused there.
    if (*out == "-" || cl.Has("format")) {
        if (cl.Has("stability")) throw UsageError("--stability goes with a file to write, not with lines");
        return ExportLines(cl, path, *out);
    }
    enum { Text, Xls, Xlsx } kind;
    // The ending picks the writer; any other ending is a usage error raised before the file is
    // loaded.
    if (EndsWith(*out, ".txt"))
        kind = Text;
    else if (EndsWith(*out, ".xlsx"))
        kind = Xlsx;
    else if (EndsWith(*out, ".xls"))
        kind = Xls;
    else
        throw UsageError("OUT must end in .txt, .xls or .xlsx: " + *out);

    // The input is loaded before the existence check, so an unreadable input is reported first.
    auto series = LoadFile(path);
    // The --yes answer also goes to the spreadsheet writers through ui.
    TCliUserInterface ui(cl.Has("yes"));
    std::error_code ec;
    if (fs::exists(*out, ec) && !cl.Has("yes")) throw Failure(*out + " exists; give --yes to replace it");

    TKivExport exporter(*series);
    exporter.ExportFileName = *out;
    exporter.Tolerance = ToleranceOf(cl);
    // The text export always reports success; only the .xls and .xlsx writers can refuse, which
    // gives the too-many-pulses Failure.
    WriteOutput(path, *out, series->Count(), [&] {
        switch (kind) {
            case Text:
                exporter.ExportToTextFile(cl.Has("stability"));
                return true;
            case Xls:
                return exporter.ExportToExcelFile(ui);
            case Xlsx:
                return exporter.ExportToWorkbookFile(ui);
        }
        return false;
    });
    return 0;
}

int RunConvert(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    const auto out = cl.Text("output");
    if (!out) throw UsageError("convert needs -o OUT.kiv");
    if (!EndsWith(*out, ".kiv")) throw UsageError("OUT must end in .kiv: " + *out);
    // Replacing a file is the overwrite question, which --yes answers.
    std::error_code ec;
    // Unlike export, the existence check comes before loading, so an existing output is refused
    // even when the input is unreadable.
    if (fs::exists(*out, ec) && !cl.Has("yes")) throw Failure(*out + " exists; give --yes to replace it");
    auto series = LoadFile(path);
    std::string errorText;
    // The saver's text is appended only when it is not empty.
    if (!series->Save(*out, errorText))
        throw Failure("cannot write " + *out + (errorText.empty() ? "" : ": " + errorText));
    return 0;
}

}  // namespace ergolux::cli
