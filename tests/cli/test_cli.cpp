// ergolux-cli run as a process: exit codes, one-line reasons, JSON, and a recording from a
// simulated meter read back by the tool itself.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "data/energy.h"
#include "model/auto_save_journal.h"
#include "support/test_files.h"

namespace {
namespace fs = std::filesystem;

// Outcome of one run of the tool. exitCode stays -1 when the run timed out or ended by a signal,
// and out and err are empty after a timeout.
struct CliRun {
    int exitCode = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    // Creates one private temporary folder for the whole suite. mkdtemp replaces the trailing
    // XXXXXX in the writable buffer in place, and every file the tests and the tool write lives
    // beneath the result.
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "ergolux-cli-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
    }
    // Removes the whole folder when the suite ends; the error-code form keeps a failed removal
    // from throwing.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Every folder the tool writes to points into this suite's private folder.
    static QProcessEnvironment PrivateEnvironment() {
        // Starts from the test's own environment so PATH and the rest still reach the tool, then
        // points the XDG folders and TMPDIR under root_; DataFolder() relies on the data folder
        // set here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString((root_ / "data").string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((root_ / "config").string()));
        env.insert("XDG_CONFIG_DIRS", QString::fromStdString((root_ / "xdg").string()));
        env.insert("TMPDIR", QString::fromStdString(root_.string()));
        return env;
    }

    // Runs program (the built tool by default) with args, waits up to timeoutMs, and collects both
    // streams after the exit. Default arguments are evaluated on each call, so every run gets a
    // fresh PrivateEnvironment().
    static CliRun Cli(const std::vector<std::string>& args, int timeoutMs = 120000,
                      const std::string& program = ERGOLUX_CLI_PATH,
                      const QProcessEnvironment& env = PrivateEnvironment()) {
        QProcess p;
        p.setProcessEnvironment(env);
        QStringList list;
        for (const auto& a : args) list << QString::fromStdString(a);
        p.start(QString::fromStdString(program), list);
        CliRun r;
        // On timeout the process is killed and waited for, so no child outlives the test. The
        // returned CliRun keeps exitCode -1 and empty output, which fails any check for a real
        // exit code.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crash counts as -1 rather than whatever exitCode() holds then, so a test expecting 1,
        // 2 or 3 cannot pass on a crash.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput().toStdString();
        r.err = p.readAllStandardError().toStdString();
        return r;
    }

    // Parses standard output as JSON. A parse error is recorded as a test failure with the output
    // shown, and the empty object returned then lets later field checks fail instead of stopping
    // the test.
    static QJsonObject Json(const CliRun& r) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
        return doc.object();
    }

    // A plain-text energy list: two header lines, then "day number,energy" lines.
    static std::string EnergyList(const std::string& name, const std::vector<double>& energies) {
        const fs::path path = root_ / name;
        std::ofstream out(path);
        out << "header\nheader\n";
        for (std::size_t i = 0; i < energies.size(); ++i) {
            char line[64];
            // Each line gets day number 45123 with a ten-digit fraction that grows by 1000 per
            // value. Value 0 with energy 12 is written as "45123.0001000000,12.0000" and value 1
            // as "45123.0001001000,…", so the times increase strictly. An empty vector leaves only
            // the two header lines.
            std::snprintf(line, sizeof line, "45123.%010zu,%.4f\n", 1000000 + i * 1000, energies[i]);
            out << line;
        }
        return path.string();
    }

    // The tool's data folder under the XDG_DATA_HOME that PrivateEnvironment sets; automatic
    // saves, their markers and the ErrorHandler folder are looked for here.
    static fs::path DataFolder() { return root_ / "data" / "Qor Taviron" / "Ergolux"; }

    // A copy of the file at to: a hard link where the file system allows one (the tool takes its
    // folder from the name it was started by, and a link costs no copy).
    static void Place(const fs::path& from, const fs::path& to) {
        // Any earlier file at to is removed first, since create_hard_link fails on an existing
        // target. When linking fails, for instance across file systems, copy_file is used instead,
        // and it throws if that fails too.
        std::error_code ec;
        fs::remove(to, ec);
        fs::create_hard_link(from, to, ec);
        if (ec) fs::copy_file(from, to);
    }

    // Shared by every test in the suite and set once in SetUpTestSuite. Files keep their names
    // across tests, so a test that reuses a name writes that file itself first.
    static fs::path root_;
};

fs::path CliTest::root_;

TEST_F(CliTest, UsageMistakesExitWithTwoAndOneLine) {
    const std::string list = EnergyList("usage.txt", {1, 2, 3});
    // Each case must be a usage mistake. Examples are no command, a command without its input, an
    // option value that is no number, a missing -o, an output extension the command does not take,
    // a zero width, or --pulses together with --seconds.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"stats"},
        {"stats", list, "--first", "x"},
        {"stats", list, "--colour"},
        {"histogram", list},
        {"export", list, "-o", (root_ / "a.csv").string()},
        {"convert", list, "-o", (root_ / "a.txt").string()},
        {"record", "--pulses", "-5", "-o", (root_ / "r.kiv").string()},
        {"record", "--pulses", "5", "-o", (root_ / "r.txt").string()},
        {"record", "--pulses", "5", "--seconds", "1", "-o", (root_ / "r.kiv").string()},
        {"record", "--rate", "100", "-o", (root_ / "r.kiv").string()},
        {"chart", list},
        {"chart", list, "-o", (root_ / "c.gif").string()},
        {"chart", list, "-o", (root_ / "c.png").string(), "--width", "0"},
        {"report", list, "-o", (root_ / "r.png").string()},
    };
    for (const auto& args : cases) {
        const CliRun r = Cli(args);
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // Counting newlines pins the reason to exactly one line, so no usage text or further
        // messages may follow it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(CliTest, FailuresExitWithOneAndAReason) {
    // A missing input is a failure rather than a usage mistake: exit 1, with one line naming the
    // file.
    const CliRun missing = Cli({"stats", (root_ / "nothing.kiv").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("nothing.kiv"), std::string::npos);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);

    // A list with only its two header lines has no values, and stats refuses it with exit 1.
    const std::string empty = EnergyList("empty.txt", {});
    EXPECT_EQ(Cli({"stats", empty}).exitCode, 1);
}

// convert replaces an existing file only when --yes answers the overwrite question, and a text
// list without a pulse value fails with one line instead of writing an empty measurement.
// chart and report draw without a display, write what the extension names, say nothing on
// success, and replace an existing file only with --yes.
TEST_F(CliTest, ChartAndReportDrawWithoutADisplay) {
    // Drops every variable that could point Qt at a display, so drawing must work offscreen.
    QProcessEnvironment env = PrivateEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    std::vector<double> energies;
    // Values cycle through 100..108 over 300 pulses, so the range 10..200 drawn below has spread
    // to show.
    for (int i = 0; i < 300; ++i) energies.push_back(100 + i % 9);
    const std::string list = EnergyList("drawn.txt", energies);
    // Reads the first n bytes of a written file, to compare with the signature its extension calls
    // for.
    const auto magic = [](const std::string& path, std::size_t n) {
        return ergolux::test::ReadFile(path).substr(0, n);
    };
    // Each extension paired with the leading bytes its file must start with; the loop proves the
    // extension alone chooses the format.
    const std::pair<const char*, std::string> formats[] = {{"png", "\x89PNG"}, {"jpg", "\xFF\xD8\xFF"},
                                                           {"bmp", "BM"},      {"pcx", "\x0A\x05\x01\x08"},
                                                           {"svg", "<?xml"},   {"pdf", "%PDF"}};
    for (const auto& [ext, head] : formats) {
        const std::string out = (root_ / (std::string("drawn.") + ext)).string();
        const CliRun r =
            Cli({"chart", list, "-o", out, "--width", "640", "--height", "400", "--first", "10", "--last", "200"},
                120000, ERGOLUX_CLI_PATH, env);
        // Success must be silent: exit 0 and nothing at all on standard error.
        EXPECT_EQ(r.exitCode, 0) << ext << ": " << r.err;
        EXPECT_EQ(r.err, "") << ext;
        EXPECT_EQ(magic(out, head.size()), head) << ext;
    }
    // The PNG's header holds the size asked for.
    const std::string png = ergolux::test::ReadFile((root_ / "drawn.png").string());
    ASSERT_GE(png.size(), 24u);
    // Reads four bytes at offset at as a big-endian unsigned number. In a PNG the 8-byte
    // signature, the 4-byte chunk length and the 4-byte IHDR type come first, so the width is at
    // 16 and the height at 20.
    const auto be32 = [&](std::size_t at) {
        return (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) | (std::uint8_t(png[at + 2]) << 8) |
               std::uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 400u);

    // A desktop session's platform without its display changes nothing: the tool draws offscreen.
    QProcessEnvironment xcb = env;
    // xcb is a platform that needs a display. With DISPLAY removed the tool must still draw, and
    // both chart and report must write a PDF.
    xcb.insert("QT_QPA_PLATFORM", "xcb");
    for (const char* command : {"chart", "report"}) {
        const std::string out = (root_ / (std::string("xcb-") + command + ".pdf")).string();
        const CliRun r = Cli({command, list, "-o", out}, 120000, ERGOLUX_CLI_PATH, xcb);
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
        EXPECT_EQ(magic(out, 4), "%PDF") << command;
    }

    // A report of pulses 10..20 only; the text checks expect the range written as "10 - 20" while
    // the total stays 300.
    const std::string pdf = (root_ / "drawn-report.pdf").string();
    const CliRun report =
        Cli({"report", list, "-o", pdf, "--first", "10", "--last", "20"}, 120000, ERGOLUX_CLI_PATH, env);
    ASSERT_EQ(report.exitCode, 0) << report.err;
    EXPECT_EQ(magic(pdf, 4), "%PDF");
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(pdf), "-"});
    // pdftotext is optional. When it is missing, times out or fails, the text checks are skipped
    // and only the PDF signature above counts.
    if (text.waitForFinished(60000) && text.exitCode() == 0) {
        const QString t = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(t.contains("Total Shots:")) << t.toStdString();
        EXPECT_TRUE(t.contains("300")) << t.toStdString();
        EXPECT_TRUE(t.contains("10 - 20")) << t.toStdString();
        // A text list has no file name of its own: the report names the list (it left it empty).
        const QString listName = QString::fromStdString(fs::path(list).filename().string());
        // Escaping keeps the dot in the file name from matching any character, and \s+ allows any
        // spacing after the label.
        EXPECT_TRUE(t.contains(QRegularExpression("Filename:\\s+" + QRegularExpression::escape(listName))))
            << t.toStdString();
    }

    // An existing file stays without --yes; an empty list draws nothing.
    const CliRun again = Cli({"report", list, "-o", pdf}, 120000, ERGOLUX_CLI_PATH, env);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
    // With --yes the same report replaces the file and exits 0.
    EXPECT_EQ(Cli({"report", list, "-o", pdf, "--yes"}, 120000, ERGOLUX_CLI_PATH, env).exitCode, 0);
    // An empty list fails with exit 1 before any file is created.
    const CliRun empty = Cli({"chart", EnergyList("nothing.txt", {}), "-o", (root_ / "nothing.png").string()}, 120000,
                             ERGOLUX_CLI_PATH, env);
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_FALSE(fs::exists(root_ / "nothing.png"));
}

TEST_F(CliTest, ConvertKeepsAnExistingFileUnlessToldAndRefusesEmptyLists) {
    const std::string precious = (root_ / "precious.kiv").string();
    // Sets up a measurement file of 3 pulses, whose count is read back after every later attempt.
    ASSERT_EQ(Cli({"convert", EnergyList("base.txt", {5, 6, 7}), "-o", precious}).exitCode, 0);
    // Reads the pulse count through the tool itself, so each check also proves the file still
    // loads.
    const auto pulsesIn = [&](const std::string& kiv) { return Json(Cli({"info", kiv, "--json"}))["pulses"].toInt(); };
    ASSERT_EQ(pulsesIn(precious), 3);

    const std::string other = EnergyList("other.txt", {1, 2});
    // Without --yes: exit 1, one line that mentions --yes, and the pulse count stays 3.
    const CliRun refused = Cli({"convert", other, "-o", precious});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(pulsesIn(precious), 3);

    // Three inputs without values: an empty file, 64 NUL bytes, and 11 binary bytes, with the
    // length given so the embedded NUL is kept. Each fails even with --yes, with the exact message
    // naming the list, and the older file keeps its 3 pulses.
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::string>>{{"empty.txt", ""},
                                                          {"nul.txt", std::string(64, '\0')},
                                                          {"binary.txt", std::string("\x7F"
                                                                                     "ELF\x02\x01\x01\0\xFF\xFE",
                                                                                     11)}}) {
        SCOPED_TRACE(name);
        const fs::path list = root_ / name;
        std::ofstream(list, std::ios::binary) << content;
        const CliRun failed = Cli({"convert", list.string(), "-o", precious, "--yes"});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.err, "ergolux-cli: no pulse values found in " + list.string() + "\n");
        EXPECT_EQ(pulsesIn(precious), 3);
    }

    // With --yes and a list that has values, the file is replaced and now holds 2 pulses.
    EXPECT_EQ(Cli({"convert", other, "-o", precious, "--yes"}).exitCode, 0);
    EXPECT_EQ(pulsesIn(precious), 2);
}

TEST_F(CliTest, StatsJsonHasExactlyTheKeys) {
    // For 12, 10 and 14 the mean is 12 and the squared deviations 0 + 4 + 4 = 8, so the sample
    // variance is 8 / 2 = 4 and s = 2. That gives rel_std_dev = 100 * 2 / 12 = 16.67. Pulses count
    // from 1, so the minimum 10 is pulse 2 and the maximum 14 is pulse 3.
    const std::string list = EnergyList("three.txt", {12, 10, 14});
    const CliRun r = Cli({"stats", list, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject o = Json(r);
    // Sorting the keys and joining them compares the exact set, so an extra or missing key fails.
    QStringList keys = o.keys();
    keys.sort();
    EXPECT_EQ(keys.join(",").toStdString(), "count,first,last,max,max_pulse,mean,min,min_pulse,rel_std_dev");
    EXPECT_EQ(o["count"].toInt(), 3);
    EXPECT_EQ(o["first"].toInt(), 1);
    EXPECT_EQ(o["last"].toInt(), 3);
    EXPECT_EQ(o["min"].toDouble(), 10.0);
    EXPECT_EQ(o["min_pulse"].toInt(), 2);
    EXPECT_EQ(o["max"].toDouble(), 14.0);
    EXPECT_EQ(o["max_pulse"].toInt(), 3);
    EXPECT_DOUBLE_EQ(o["mean"].toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(o["rel_std_dev"].toDouble(), 100.0 * 2.0 / 12.0);
}

TEST_F(CliTest, HistogramAndInfoJson) {
    std::vector<double> energies;
    // i % 21 runs through 0..20, so values run from 90 to 110; the 200 values go through that
    // cycle nine and a half times.
    for (int i = 0; i < 200; ++i) energies.push_back(100.0 + (i % 21) - 10.0);
    const std::string list = EnergyList("hist.txt", energies);
    const CliRun h = Cli({"histogram", list, "--bins", "10", "--json"});
    ASSERT_EQ(h.exitCode, 0) << h.err;
    const QJsonObject ho = Json(h);
    // For 10 bins the JSON holds 11 points in x and in y, the first count 0. The counts must add
    // up to all 200 values, so none are lost at the edges.
    ASSERT_EQ(ho["x"].toArray().size(), 11);
    ASSERT_EQ(ho["y"].toArray().size(), 11);
    double total = 0;
    for (const auto& y : ho["y"].toArray()) total += y.toDouble();
    EXPECT_EQ(total, 200.0);
    EXPECT_EQ(ho["y"].toArray()[0].toDouble(), 0.0);
    // With only --bins given, the rule reported is scott.
    EXPECT_EQ(ho["rule"].toString(), "scott");

    // The three rules; the outer bins (which fold in everything beyond them) are named by their
    // point index. Scott's 10 bins of width 3.49 s / n^(1/3) = 6.1 from 90 cover the values;
    // 3 bins cannot, and fold both tails in.
    struct RuleCase {
        std::vector<std::string> args;
        int bins;
        double width;
        std::vector<int> outer;
    };
    // s is the sample standard deviation, with n - 1 = 199, used for the expected widths below.
    double mean = 0, sq = 0;
    for (const double e : energies) mean += e / 200.0;
    for (const double e : energies) sq += (e - mean) * (e - mean);
    const double s = std::sqrt(sq / 199.0);
    // width=2,5 takes a decimal comma; 2.5 over the span of 20 from 90 to 110 gives 8 bins.
    const std::vector<RuleCase> rules = {
        {{"--bins", "10"}, 10, 3.49 * s / std::cbrt(200.0), {}},
        {{"--bins", "3"}, 3, 3.49 * s / std::cbrt(200.0), {1, 3}},
        {{"--rule", "width=2,5"}, 8, 2.5, {}},
        // quartiles 94 and 105: Freedman-Diaconis width 22 / 200^(1/3) = 3.76, so 6 bins of 20 / 6
        {{"--rule", "auto"}, 6, 20.0 / 6.0, {}},
    };
    // Each rule must give its bin count and width to within 1e-9, name exactly the expected outer
    // bins, and still count all 200 values.
    for (const RuleCase& r : rules) {
        std::vector<std::string> args = {"histogram", list, "--json"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const CliRun run = Cli(args);
        // args[1] is the value of the rule option, used to label a failing case.
        ASSERT_EQ(run.exitCode, 0) << r.args[1] << run.err;
        const QJsonObject o = Json(run);
        EXPECT_EQ(o["bins"].toInt(), r.bins) << r.args[1];
        EXPECT_NEAR(o["bin_width"].toDouble(), r.width, 1e-9) << r.args[1];
        std::vector<int> outer;
        for (const auto& k : o["outer"].toArray()) outer.push_back(k.toInt());
        EXPECT_EQ(outer, r.outer) << r.args[1];
        double sum = 0;
        for (const auto& y : o["y"].toArray()) sum += y.toDouble();
        EXPECT_EQ(sum, 200.0) << r.args[1];
    }
    // A zero width, and --rule together with --bins, are usage mistakes (exit 2). A width so small
    // that it would need more than 10000 bins is a failure (exit 1) with that reason.
    EXPECT_EQ(Cli({"histogram", list, "--rule", "width=0"}).exitCode, 2);
    EXPECT_EQ(Cli({"histogram", list, "--rule", "auto", "--bins", "5"}).exitCode, 2);
    const CliRun narrow = Cli({"histogram", list, "--rule", "width=0.0001"});
    EXPECT_EQ(narrow.exitCode, 1);
    EXPECT_NE(narrow.err.find("more than 10000 bins"), std::string::npos) << narrow.err;

    // info is run on a measurement file, so the list is converted first.
    const std::string kiv = (root_ / "hist.kiv").string();
    ASSERT_EQ(Cli({"convert", list, "-o", kiv}).exitCode, 0);
    const CliRun i = Cli({"info", kiv, "--json"});
    ASSERT_EQ(i.exitCode, 0) << i.err;
    const QJsonObject io = Json(i);
    // The 15 named keys plus pulses make the 16 expected.
    EXPECT_EQ(io.size(), 16);
    for (const char* key :
         {"NameOfMeasurement", "LaserModel", "LaserSerialNumber", "SpecifiedEnergy", "SpecifiedDeviation", "Engineer",
          "Remarks", "UsedKivSerialNumber", "UsedScalingFactor", "LeftCursorPosition", "RightCursorPosition",
          "AutoStop Counter", "AutoStop Mode", "AutoCursor", "DroppedPulses"})
        EXPECT_TRUE(io.contains(key)) << key;
    EXPECT_EQ(io["pulses"].toInt(), 200);
    EXPECT_EQ(io["DroppedPulses"].toInt(), 0);
}

TEST_F(CliTest, CheckExitsWithTheVerdict) {
    // Mean 100, relative standard deviation 1.789 %.
    const std::string list = EnergyList("check.txt", {98, 100, 102, 98, 100, 102});
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        const char* says;  // the start of the line on standard output
    };
    // The worked limits use the default tolerance of 10 %. Energy 111.2 gives a lower limit of
    // 111.2 * 0.9 = 100.08, above the mean 100. Energy 125 with 20 % gives 125 * 0.8 = 100,
    // exactly the mean, which passes. Energy 90 with 5 % gives the upper limit 90 * 1.05 = 94.5,
    // which fails, while --at-least keeps only the lower limit 90 * 0.95 = 85.5. Deviation:
    // squared deviations of 16 / 5 = 3.2, sqrt 1.78885.
    const Case cases[] = {
        {{}, 0, "PASS: nothing specified"},
        {{"--energy", "100", "--deviation", "2"}, 0, "PASS: deviation 1.78885 % <= 2 %, mean 100"},
        {{"--deviation", "1.5"}, 3, "FAIL: deviation 1.78885 % above 1.5 %"},
        {{"--energy", "111.2"}, 3, "FAIL: mean 100 \u00b5J below 100.08"},
        {{"--energy", "125", "--tolerance", "20"}, 0, "PASS"},  // exactly on the lower limit
        {{"--energy", "90", "--tolerance", "5", "--at-least"}, 0, "PASS: mean 100 \u00b5J >= 85.5"},
        {{"--energy", "90", "--tolerance", "5"}, 3, "FAIL: mean 100 \u00b5J above 94.5"},
        {{"--first", "2", "--last", "2", "--deviation", "1.5"}, 3, "FAIL"},  // widened to pulses 2..6
        {{"--tolerance", "ten"}, 2, ""},
    };
    // Exit 3 marks a FAIL verdict, apart from 1 for a failure and 2 for a usage mistake. Except
    // for usage mistakes, the line on standard output must be the only one.
    for (const Case& c : cases) {
        std::vector<std::string> args{"check", list};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun r = Cli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << args.back() << ": " << r.out << r.err;
        // rfind from position 0 returns 0 only when the output starts with c.says; an empty says
        // matches any output.
        EXPECT_EQ(r.out.rfind(c.says, 0), 0u) << r.out;
        if (c.exitCode != 2) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
    EXPECT_EQ(Cli({"check", (root_ / "missing.kiv").string()}).exitCode, 1);

    // The JSON verdict carries the options given, along with the default tolerance of 10.
    const CliRun j = Cli({"check", list, "--deviation", "1.5", "--json"});
    EXPECT_EQ(j.exitCode, 3);
    const QJsonObject o = Json(j);
    EXPECT_EQ(o["verdict"].toString().toStdString(), "FAIL");
    EXPECT_EQ(o["specified_deviation"].toDouble(), 1.5);
    EXPECT_EQ(o["tolerance"].toDouble(), 10.0);
}

TEST_F(CliTest, StabilityFiguresOfARange) {
    std::vector<double> energies;
    // Alternating 90 and 110 give mean and median 100 and a peak-to-peak of 20.
    for (int i = 0; i < 64; ++i) energies.push_back(i % 2 == 0 ? 90.0 : 110.0);
    const std::string list = EnergyList("stability.txt", energies);
    const CliRun r = Cli({"stats", list, "--stability", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject o = Json(r);
    EXPECT_EQ(o["count"].toInt(), 64);
    EXPECT_DOUBLE_EQ(o["mean"].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(o["peak_to_peak"].toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(o["median"].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(o["band_95_45"].toDouble(), 10.0);
    for (const char* key : {"p0_135", "p2_275", "p97_725", "p99_865", "band_99_73", "drift_per_hour", "drift_change"})
        EXPECT_TRUE(o.contains(key)) << key;
    // At tau 1, neighbours differ by 20, which is 0.2 relative to the mean 100, so the Allan
    // deviation is sqrt(0.2^2 / 2) = 0.2 / sqrt(2).
    const QJsonArray allan = o["allan"].toArray();
    ASSERT_EQ(allan.size(), 5);  // tau 1 .. 16 of 64 pulses
    EXPECT_EQ(allan[4].toObject()["tau"].toInt(), 16);
    EXPECT_NEAR(allan[0].toObject()["adev"].toDouble(), 0.2 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(allan[1].toObject()["adev"].toDouble(), 0.0);  // pairs average to the mean
    // The text form over pulses 1..32 prints the count and the Allan deviation at tau 8. That
    // deviation is 0, because every group of eight pulses averages to 100.
    const CliRun text = Cli({"stats", list, "--stability", "--first", "1", "--last", "32"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("shots:          32\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Allan dev. tau 8: 0 %\n"), std::string::npos) << text.out;
}

TEST_F(CliTest, ExportOfTooManyValuesToXlsNeedsYes) {
    // 65535 values of 1.5 are enough to make xls export ask first. Without --yes it is refused and
    // no file appears; with --yes it is written.
    std::vector<double> energies(65535, 1.5);
    const std::string list = EnergyList("big.txt", energies);
    const std::string xls = (root_ / "big.xls").string();
    const CliRun refused = Cli({"export", list, "-o", xls});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(fs::exists(xls));
    const CliRun accepted = Cli({"export", list, "-o", xls, "--yes"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_TRUE(fs::exists(xls));
}

TEST_F(CliTest, RecordsExactPulseCountFromSimulatedMeter) {
    // A simulated run of 300 pulses at 2000 per second. The summary on standard output names the
    // recorded and dropped counts, and standard error stays empty.
    const std::string kiv = (root_ / "rec.kiv").string();
    const CliRun r = Cli({"record", "--simulate", "--rate", "2000", "--pulses", "300", "--energy", "50", "--deviation",
                          "1", "--name", "bench run", "-o", kiv});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("recorded: 300"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dropped: 0"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    // Fast: the pulses come in batches, and the limit falls inside one.
    const CliRun fast =
        Cli({"record", "--simulate", "--rate", "400000", "--pulses", "123457", "-o", (root_ / "fast.kiv").string()});
    ASSERT_EQ(fast.exitCode, 0) << fast.err;
    EXPECT_NE(fast.out.find("recorded: 123457\n"), std::string::npos) << fast.out;

    // The saved file is read back: 300 pulses, a mean within 1 of the simulated 50, the name
    // given, and a meter serial number filled in.
    const QJsonObject s = Json(Cli({"stats", kiv, "--json"}));
    EXPECT_EQ(s["count"].toInt(), 300);
    EXPECT_NEAR(s["mean"].toDouble(), 50.0, 1.0);
    const QJsonObject i = Json(Cli({"info", kiv, "--json"}));
    EXPECT_EQ(i["NameOfMeasurement"].toString().toStdString(), "bench run");
    EXPECT_FALSE(i["UsedKivSerialNumber"].toString().isEmpty());
}

TEST_F(CliTest, RecordCheckJudgesTheSavedRecording) {
    const std::string kiv = (root_ / "checked.kiv").string();
    // Both runs record 400 pulses and then judge the saved file, and only --spec-deviation
    // differs. 0.01 is below the simulated spread and fails with exit 3, while 20 passes.
    const std::vector<std::string> base{"record", "--simulate", "--rate", "2000", "--pulses", "400", "--energy", "50",
                                        "--deviation", "1", "--spec-energy", "50", "-o", kiv, "--yes", "--check"};
    std::vector<std::string> strict = base, loose = base;
    strict.insert(strict.end(), {"--spec-deviation", "0.01"});
    loose.insert(loose.end(), {"--spec-deviation", "20"});
    const CliRun failed = Cli(strict);
    EXPECT_EQ(failed.exitCode, 3) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("recorded: 400\n"), std::string::npos) << failed.out;
    EXPECT_NE(failed.out.find("FAIL: deviation"), std::string::npos) << failed.out;
    // The file keeps the pulses and the specified values: check reads it from there.
    EXPECT_EQ(Cli({"check", kiv}).exitCode, 3);
    EXPECT_EQ(Cli({"check", kiv, "--deviation", "20"}).exitCode, 0);
    const CliRun passed = Cli(loose);
    EXPECT_EQ(passed.exitCode, 0) << passed.out << passed.err;
    EXPECT_NE(passed.out.find("PASS: deviation"), std::string::npos) << passed.out;
}

// Recordings at the same time, each stopped by another signal (Ctrl+C, kill, the terminal
// closed): each keeps its own automatic save and recovery marker (named after its process), is
// saved, says it was interrupted and exits with 128 + the signal; a clean end removes its own
// marker only.
TEST_F(CliTest, InterruptedRecordingsAtTheSameTimeAreSavedAndSayWhy) {
    // Each run owns its QProcess, which cannot be copied, so the runs live in a fixed array and
    // are filled in place.
    struct Run {
        int signal = 0;
        const char* name = "";
        std::string kiv;
        QProcess process;
        fs::path marker;
    };
    Run runs[3];
    const std::pair<int, const char*> stops[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    // Pairs each run with one of the three signals and the name the tool is expected to report.
    for (int i = 0; i < 3; ++i) std::tie(runs[i].signal, runs[i].name) = stops[i];
    for (Run& r : runs) {
        r.kiv = (root_ / ("interrupted-" + std::string(r.name) + ".kiv")).string();
        r.process.setProcessEnvironment(PrivateEnvironment());
        r.process.start(ERGOLUX_CLI_PATH, {"record", "--simulate", "--rate", "1000", "-o", QString::fromStdString(r.kiv)});
        ASSERT_TRUE(r.process.waitForStarted());
        // The marker's name holds the process id, so three runs sharing one data folder keep
        // separate markers.
        r.marker = DataFolder() / ("AutoSaveCli-" + std::to_string(r.process.processId()) + ".measuring");
    }
    // Recording has begun once the tool marks its automatic save as in use.
    for (Run& r : runs) {
        // Polls up to 3000 times, 20 ms each, about 60 s at most, until the marker shows the
        // recording is under way.
        for (int i = 0; i < 3000 && !fs::exists(r.marker); ++i) r.process.waitForFinished(20);
        ASSERT_TRUE(fs::exists(r.marker));
    }
    // The signals are sent only after all three recordings have begun, so all three are stopped
    // together.
    for (Run& r : runs) ::kill(static_cast<pid_t>(r.process.processId()), r.signal);
    for (Run& r : runs) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.process.waitForFinished(120000));
        const std::string err = r.process.readAllStandardError().toStdString();
        // A normal exit with code 128 + signal shows the tool caught the signal and ended itself
        // instead of being ended by it.
        EXPECT_EQ(r.process.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(r.process.exitCode(), 128 + r.signal) << err;
        EXPECT_EQ(err.rfind("ergolux-cli: interrupted by " + std::string(r.name) + " after ", 0), 0u) << err;
        EXPECT_NE(err.find(" pulses; saved to " + r.kiv + "\n"), std::string::npos) << err;
        EXPECT_TRUE(fs::exists(r.kiv));
        // After the save the marker of each run is gone, even though the other runs were stopped
        // at the same time.
        EXPECT_FALSE(fs::exists(r.marker));
    }
}

// Under a file-size limit the save at the end fails with "File too large" instead of the process
// dying from SIGXFSZ; the failure is said in one line, and the automatic save is kept.
TEST_F(CliTest, RecordingUnderAFileSizeLimitFailsWithItsReason) {
    const std::string kiv = (root_ / "limited.kiv").string();
    QProcess p;
    p.setProcessEnvironment(PrivateEnvironment());
    // The shell sets the limit and exec replaces the shell with the tool, so the status read here
    // is the tool's own; $0 and $1 are the tool path and the output file passed after the script.
    p.start("/bin/sh", {"-c", "ulimit -f 4 && exec \"$0\" record --simulate --rate 20000 --pulses 20000 -o \"$1\"",
                        ERGOLUX_CLI_PATH, QString::fromStdString(kiv)});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string err = p.readAllStandardError().toStdString();
    // A process ended by SIGXFSZ would show here as a crash; a normal exit shows the tool got a
    // write error instead.
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << p.exitCode();
    EXPECT_EQ(p.exitCode(), 1) << err;
    EXPECT_EQ(err.rfind("ergolux-cli: cannot write " + kiv + ": ", 0), 0u) << err;
    // The reason carries the system's text for the error, and the same line points to the
    // automatic save that still holds the pulses.
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("the pulses up to the last automatic save are in "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A recording that lost pulses (here to damaged reports of the simulated meter) saves what it got,
// keeps the count in the file, and fails with the count as its one line.
TEST_F(CliTest, RecordingThatDroppedPulsesIsSavedAndFails) {
    const std::string kiv = (root_ / "lossy.kiv").string();
    // Damaged reports make the simulated meter lose pulses over the 2 seconds at 2000 per second,
    // and the test expects 24 dropped.
    const CliRun r = Cli(
        {"record", "--simulate", "--rate", "2000", "--seconds", "2", "--diagnostic-damaged-reports", "3", "-o", kiv});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("dropped: 24\n"), std::string::npos) << r.out;
    // All of standard error is the one line with the count. The file is still saved, with the
    // count stored as DroppedPulses.
    EXPECT_EQ(r.err, "ergolux-cli: 24 pulses were dropped\n");
    const QJsonObject info = Json(Cli({"info", kiv, "--json"}));
    EXPECT_EQ(info["DroppedPulses"].toInt(), 24);
    EXPECT_GT(info["pulses"].toInt(), 0);
}

// What would make the save at the end fail is refused before anything is recorded (a recording of
// ten minutes would otherwise run first), each with one line.
TEST_F(CliTest, RecordChecksItsOutputBeforeRecording) {
    // precious.kiv is filled with plain text that must survive every refused case below.
    const fs::path existing = root_ / "precious.kiv";
    { std::ofstream(existing) << "precious"; }
    // A folder named like a measurement file, so only its kind tells it apart.
    fs::create_directories(root_ / "folder.kiv");
    struct Case {
        fs::path output;
        std::string reason;
    };
    // The cases are a folder that does not exist, a path under /proc, a folder where the file
    // should be, and an existing file without --yes. Each is refused with exit 1 and one line
    // naming its reason.
    const Case cases[] = {
        {root_ / "absent" / "x.kiv", "does not exist"},
        {"/proc/ergolux-test.kiv", "cannot write /proc/ergolux-test.kiv: "},
        {root_ / "folder.kiv", "it is a folder"},
        {existing, "exists; give --yes to replace it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.string());
        // Were the output checked only at the end, the 120 s limit of Cli would end this run and
        // give -1 rather than 1.
        const CliRun r = Cli({"record", "--simulate", "--seconds", "600", "-o", c.output.string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The existing file still holds exactly its text.
    std::ifstream in(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");

    // With --yes the same path is recorded over and then holds 20 pulses.
    const CliRun replaced = Cli({"record", "--simulate", "--pulses", "20", "--yes", "-o", existing.string()});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(Json(Cli({"stats", existing.string(), "--json"}))["count"].toInt(), 20);
}

// Replacing an existing file is one question, answered by --yes (or refused without it), asked
// before anything is recorded: each question the tool answers is a line of its log.
TEST_F(CliTest, RecordAsksOnceBeforeReplacingAFile) {
    // The test writes ErrorHandler.ini with LogInformation=1 in this folder, then reads the tool's
    // Errorlog.log from the same place.
    const fs::path logFolder = DataFolder() / "ErrorHandler";
    fs::create_directories(logFolder);
    std::ofstream(logFolder / "ErrorHandler.ini") << "[LogInformation]\r\nLogInformation=1\r\n";
    const fs::path existing = root_ / "replaced.kiv";
    struct Case {
        bool yes;
        int exitCode;
        const char* answer;
    };
    // First without --yes (refused, exit 1, answer No), then with it (exit 0, answer Yes). Each
    // run starts from a fresh older file and no log.
    for (const Case c : {Case{false, 1, "Answer=No"}, Case{true, 0, "Answer=Yes"}}) {
        SCOPED_TRACE(c.answer);
        { std::ofstream(existing) << "older"; }
        fs::remove(logFolder / "Errorlog.log");
        std::vector<std::string> args{"record", "--simulate", "--rate", "2000", "--pulses", "50", "-o", existing.string()};
        if (c.yes) args.push_back("--yes");
        const CliRun r = Cli(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::ifstream in(logFolder / "Errorlog.log");
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string question = "Ask() Warning: File " + existing.string() + " already exists. Overwrite? ";
        std::size_t asked = 0;
        // Counts every "Ask() " entry. There must be exactly one question per run, and it must
        // carry the answer given.
        for (std::size_t at = log.find("Ask() "); at != std::string::npos; at = log.find("Ask() ", at + 1)) ++asked;
        EXPECT_EQ(asked, 1u) << log;
        EXPECT_NE(log.find(question + c.answer), std::string::npos) << log;
    }
    // After both runs the file holds the 50 pulses of the second.
    EXPECT_EQ(Json(Cli({"stats", existing.string(), "--json"}))["count"].toInt(), 50);
    // Removes the ini so later tests run without it.
    fs::remove(logFolder / "ErrorHandler.ini");
}

// An automatic save left by a recording that ended without saving is named, with its pulses, and
// left where it is; one of a run still going is not.
TEST_F(CliTest, OrphanedAutomaticSaveIsNamedAndKept) {
    // /bin/true has ended by the time its id is read, so deadPid names a process that no longer
    // runs; livePid is this test's own, which does.
    QProcess gone;
    gone.start("/bin/true", QStringList{});
    ASSERT_TRUE(gone.waitForFinished());
    const std::string deadPid = std::to_string(gone.processId());
    const std::string livePid = std::to_string(::getpid());
    fs::create_directories(DataFolder());
    // For each id, writes a journal of 3 pulses and a marker holding the id into the data folder,
    // as a recording would leave them.
    for (const std::string& pid : {deadPid, livePid}) {
        ergolux::TEnergy recording;
        for (const float e : {1.0f, 2.0f, 3.0f}) recording.AddValue(e, 45000.0);
        ergolux::TAutoSaveJournal journal;
        std::string errorText;
        // Start opens the journal file and Append writes the three pulses; both report a failure
        // through errorText.
        ASSERT_TRUE(journal.Start((DataFolder() / ("AutoSaveCli-" + pid + ".journal")).string(), recording, errorText));
        ASSERT_TRUE(journal.Append(recording, errorText)) << errorText;
        std::ofstream(DataFolder() / ("AutoSaveCli-" + pid + ".measuring")) << pid << "\n";
    }
    // The record run reports the leftovers of the dead process, naming them with their 3 pulses on
    // standard error. It leaves the live one unmentioned and still succeeds.
    const CliRun r = Cli({"record", "--simulate", "--pulses", "20", "-o", (root_ / "after.kiv").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path orphan = DataFolder() / ("AutoSaveCli-" + deadPid + ".journal");
    EXPECT_EQ(r.err, "ergolux-cli: an earlier recording ended without saving; its automatic save is kept: " +
                         orphan.string() + " (3 pulses)\n");
    // Nothing is deleted: the orphan's journal and marker both remain.
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(DataFolder() / ("AutoSaveCli-" + deadPid + ".measuring")));
    // Removes both sets so later record runs find no leftovers.
    for (const std::string& pid : {deadPid, livePid}) {
        fs::remove(DataFolder() / ("AutoSaveCli-" + pid + ".journal"));
        fs::remove(DataFolder() / ("AutoSaveCli-" + pid + ".measuring"));
    }
}

// A spreadsheet row that cannot be written fails the export with one line, and the older file
// stays.
TEST_F(CliTest, ExportWithARowThatCannotBeWrittenFailsWithOneLine) {
    const fs::path kiv = root_ / "nan.kiv";
    {
        ergolux::TEnergy series;
        series.AddValue(1.0f, 45123.1);
        series.AddValue(std::numeric_limits<float>::quiet_NaN(), 45123.2);
        std::string errorText;
        ASSERT_TRUE(series.Save(kiv.string(), errorText)) << errorText;
    }
    // Both spreadsheet formats must refuse the NaN with its row named. --yes is given, so the
    // refusal comes from the row, and the older file must stay untouched.
    for (const char* name : {"nan.xls", "nan.xlsx"}) {
        const fs::path out = root_ / name;
        { std::ofstream(out) << "older"; }
        const CliRun r = Cli({"export", kiv.string(), "-o", out.string(), "--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err,
                  "ergolux-cli: cannot write " + out.string() + ": row 3: the energy nan is not a finite number\n");
        std::ifstream in(out);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
    }
}

TEST_F(CliTest, DevicesListsSimulatedMeters) {
    // Two simulated meters with --wait 20 must give one line each.
    const CliRun r = Cli({"devices", "--simulate", "2", "--wait", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

// With no meter attached the list is empty, and standard error says so (a terminal would show
// nothing at all otherwise); finding none is an answer, not a failure.
TEST_F(CliTest, DevicesWithoutAMeterSaysSo) {
    const CliRun r = Cli({"devices", "--wait", "0"});
    // A real attached meter would fill the list, so the test is skipped then.
    if (!r.out.empty()) GTEST_SKIP() << "a meter is attached to this machine: " << r.out;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "ergolux-cli: no meter found\n");
}

// The tool finds the driver library by its SONAME where an installation puts it: beside itself,
// along the loader's search path (a package), or in the library folder of an installation that
// was moved elsewhere. A copy of the tool stands in each layout, away from the build folder.
TEST_F(CliTest, FindsTheDriverLibraryWhereAnInstallationPutsIt) {
    // If the loader can already find the library by its SONAME, every layout would find it and the
    // nowhere case could not fail, so the test is skipped.
    if (void* installed = ::dlopen(SORVIK_SONAME, RTLD_LAZY)) {
        ::dlclose(installed);
        GTEST_SKIP() << SORVIK_SONAME << " is installed on this machine; a layout without it cannot be made";
    }
    struct Layout {
        const char* name;
        const char* libraryFolder;  // relative to the tool's folder; nullptr: none
        bool onSearchPath;          // the library's folder is given in LD_LIBRARY_PATH
        int exitCode;
    };
    const std::string relocated = ERGOLUX_LIBDIR_FROM_BINDIR;
    // The first three layouts put the library where the tool must find it (exit 0). The nowhere
    // layout puts none, so the run must fail with exit 1 and the loader's message.
    const Layout layouts[] = {
        {"beside", ".", false, 0},
        {"package", "../elsewhere", true, 0},
        {"relocated", relocated.c_str(), false, 0},
        {"nowhere", nullptr, false, 1},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const fs::path bin = root_ / "layouts" / layout.name / "bin";
        fs::create_directories(bin);
        // Each layout gets its own copy of the tool and of the meters module, so the tool resolves
        // its paths from its own location.
        Place(ERGOLUX_CLI_PATH, bin / "ergolux-cli");
        // The module that runs devices, where an installation puts it.
        fs::create_directories(bin / ERGOLUX_MODULEDIR_FROM_BINDIR);
        Place(ERGOLUX_CLI_METERS_PATH,
              bin / ERGOLUX_MODULEDIR_FROM_BINDIR / fs::path(ERGOLUX_CLI_METERS_PATH).filename());
        QProcessEnvironment env = PrivateEnvironment();
        // The test's own LD_LIBRARY_PATH is dropped, so the library cannot be found through it;
        // only the package layout sets the variable again.
        env.remove("LD_LIBRARY_PATH");
        if (layout.libraryFolder) {
            const fs::path folder = bin / layout.libraryFolder;
            fs::create_directories(folder);
            // The library is placed under its SONAME, the name the tool loads it by.
            Place(SORVIK_LIBRARY_PATH, folder / SORVIK_SONAME);
            if (layout.onSearchPath) env.insert("LD_LIBRARY_PATH", QString::fromStdString(folder.string()));
        }
        const CliRun r =
            Cli({"devices", "--simulate", "1", "--wait", "20"}, 120000, (bin / "ergolux-cli").string(), env);
        EXPECT_EQ(r.exitCode, layout.exitCode) << r.err;
        if (layout.exitCode != 0) {
            EXPECT_NE(r.err.find("Load library libsorvik.so failed."), std::string::npos) << r.err;
        }
    }
}

// --version (and -v) prints what the measuring application's --version prints, and exits 0.
TEST_F(CliTest, VersionIsTheApplicationsVersion) {
    QProcess window;
    // The measuring application's --version output is the reference; it must begin with "ergolux "
    // followed by the version the build defines.
    window.start(ERGOLUX_GUI_PATH, {"--version"});
    ASSERT_TRUE(window.waitForFinished(120000));
    const std::string windowText = window.readAllStandardOutput().toStdString();
    EXPECT_EQ(windowText.rfind("ergolux " ERGOLUX_VERSION, 0), 0u) << windowText;
    for (const char* option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        const CliRun r = Cli({option});
        EXPECT_EQ(r.exitCode, 0);
        // Both spellings print exactly that text, with nothing on standard error.
        EXPECT_EQ(r.out, windowText);
        EXPECT_EQ(r.err, "");
    }
}

// The commands that need Qt run in modules beside the tool or where an installation puts them.
// Without its module a command fails with one line naming it (exit 1); the commands on files
// need none.
TEST_F(CliTest, CommandsInModulesNeedTheirModule) {
    const std::string list = EnergyList("modules.txt", {1, 2, 3});
    const fs::path render = ERGOLUX_CLI_RENDER_PATH;
    const fs::path meters = ERGOLUX_CLI_METERS_PATH;
    enum Module { None, Beside, Installed, Damaged };
    struct Case {
        const char* name;
        Module module;
        int exitCode;
        const char* reason;  // in the one line on standard error
    };
    // The module set up for each case: none, beside the tool, in the installed module folder, or a
    // text file in the module's place beside the tool.
    const Case cases[] = {
        {"missing", None, 1, "which is missing"},
        {"beside", Beside, 0, ""},
        {"installed", Installed, 0, ""},
        {"damaged", Damaged, 1, "which cannot be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bin = root_ / "modules" / c.name / "bin";
        const fs::path installed = bin / ERGOLUX_MODULEDIR_FROM_BINDIR;
        fs::create_directories(installed);
        Place(ERGOLUX_CLI_PATH, bin / "ergolux-cli");
        // Every case gets the driver library beside the tool, so only the modules vary.
        Place(SORVIK_LIBRARY_PATH, bin / SORVIK_SONAME);
        for (const fs::path& module : {render, meters}) {
            if (c.module == Beside) Place(module, bin / module.filename());
            if (c.module == Installed) Place(module, installed / module.filename());
            // Plain text written under the module's name cannot be loaded as a library.
            if (c.module == Damaged) std::ofstream(bin / module.filename()) << "not a module";
        }
        const std::string tool = (bin / "ergolux-cli").string();
        const std::string png = (bin / "chart.png").string();
        // Each command is paired with the module it needs; a failure line must contain that
        // module's file name.
        const std::vector<std::pair<std::vector<std::string>, const fs::path*>> commands = {
            {{"chart", list, "-o", png, "--yes"}, &render},
            {{"devices", "--simulate", "1", "--wait", "20"}, &meters},
        };
        for (const auto& [args, module] : commands) {
            SCOPED_TRACE(args[0]);
            const CliRun r = Cli(args, 120000, tool);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            if (c.exitCode == 0) continue;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.err.rfind("ergolux-cli: " + args[0] + " needs ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(module->filename().string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
        // The chart file exists exactly when the run succeeded.
        EXPECT_EQ(fs::exists(png), c.exitCode == 0);
        // info works in every case, with or without the modules, and reports the list's 3 pulses.
        const CliRun info = Cli({"info", list}, 120000, tool);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("Pulses:               3"), std::string::npos) << info.out;
    }
}

}  // namespace
