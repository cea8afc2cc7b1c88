/*
 * Tests exporting an energy series to a plain text file, a text file headed by the verdict and
 * figures, an xls file and an xlsx workbook. A scripted user interface feeds the export its
 * file-dialog and Yes/No answers and records the requests, questions and messages it received.
 * Each test fills series_, builds a TKivExport on it, queues a dialog answer with Choose plus any
 * question answers, calls Execute, then checks the return value, the files read back from its own
 * temporary folder and what the interface recorded. Some tests lower the process's file-size limit
 * so that writing fails partway, and check that the older file survives and no partial file is
 * left.
 */
#include "output/kiv_export.h"
#include "output/standard_error_capture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/energy.h"
#include "data/format_settings.h"
#include "data/text_import.h"
#include "scripted_user_interface.h"
#include "support/test_files.h"
#include "workbook_reader.h"

namespace ergolux {
namespace {

namespace fs = std::filesystem;
using test::ReadWorkbook;
using testing::ScriptedUserInterface;

// The question expected once a series exceeds the xls row limit, trailing space included; the xlsx
// test derives its own text by replacing every 65535 in it with 1048575.
const std::string kTooManyXls =
    "The measurement has more than 65535 values, which is the maximum number of values Excel can "
    "handle. It is recommended to export to a *.txt file and do any further analysis with a "
    "software other than Excel. Do you wish to export to Excel anyway? Only the first 65535 values "
    "will be exported. ";

// Builds a time as a fractional day number on a fixed whole-day base, adding the time of day
// divided by 86400 seconds; e.g. 14:03:27.123 is 50607.123 s, about 0.58573 of a day.
double DayNumber(int h, int m, int s, int ms) { return 45356.0 + (h * 3600.0 + m * 60.0 + s + ms / 1000.0) / 86400.0; }

using test::ReadFile;
using test::WriteFile;

class KivExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the process id and the test's name, so tests and concurrent runs
        // never share files; removing it first clears what an aborted earlier run left.
        folder_ = fs::temp_directory_path() / ("ergolux-export-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The decimal separator is global state that several tests switch to ','; resetting it
        // here keeps later tests on '.', even when an assertion ended the test early.
        FormatSettings::SetDecimalSeparator('.');
        fs::remove_all(folder_);
    }

    // Answers the export dialog with a name in the test folder and a filter.
    void Choose(const std::string& name, int filterIndex) {
        // Queues the answer for the next file dialog: accepted, full path in the test folder and
        // the chosen filter index. With nothing queued the dialog counts as cancelled.
        ui_.fileAnswers.push_back({true, (folder_ / name).string(), filterIndex});
    }
    // Energies repeat every 1000 pulses in steps of 1/8 µJ from 100 (pulse index 999 gives
    // 224.875), and times are 1 ms apart from 08:00, since 1/86400000 of a day is one millisecond.
    void AddPulses(int count) {
        std::vector<float> energies(static_cast<std::size_t>(count));
        std::vector<double> times(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            energies[static_cast<std::size_t>(i)] = 100.0f + static_cast<float>(i % 1000) / 8.0f;
            times[static_cast<std::size_t>(i)] = DayNumber(8, 0, 0, 0) + i / 86400000.0;
        }
        series_.AddValues(energies, times);
    }
    // Lists the names in the test folder, so tests can prove that no temporary or partial file was
    // left beside the result.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path folder_;
    TEnergy series_;
    ScriptedUserInterface ui_;
};

TEST_F(KivExportTest, DialogRequestCarriesNameAndFourFilters) {
    TKivExport exporter(series_);
    // With no queued answer the dialog is cancelled: Execute returns false, asks nothing and
    // writes nothing.
    EXPECT_FALSE(exporter.Execute(ui_));  // the empty script cancels
    ASSERT_EQ(ui_.fileRequests.size(), 1u);
    EXPECT_EQ(ui_.fileRequests[0].name, "ExportDialog");
    EXPECT_EQ(ui_.fileRequests[0].filter,
              "Text file (*.txt)|*.txt|Excel file (*.xls)|*.xls|Excel workbook (*.xlsx)|*.xlsx|"
              "Text file with verdict and figures (*.txt)|*.txt");
    EXPECT_TRUE(ui_.questions.empty());
    EXPECT_TRUE(Entries().empty());
}

TEST_F(KivExportTest, TextLinesByteForByte) {
    // Each line is time to the millisecond, ';', energy to three decimals, then CRLF; 12.3456
    // rounds to 12.346.
    series_.AddValue(12.3456f, DayNumber(14, 3, 27, 123));
    series_.AddValue(0.5f, DayNumber(9, 0, 5, 7));
    series_.AddValue(250.0f, DayNumber(23, 59, 59, 999));
    TKivExport exporter(series_);
    Choose("run.txt", TKivExport::TextFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    EXPECT_EQ(ReadFile(folder_ / "run.txt"), "14:03:27.123;12.346\r\n09:00:05.007;0.500\r\n23:59:59.999;250.000\r\n");

    // Only the energy takes the comma; the time keeps its '.' before the milliseconds. The same
    // exporter is reused with a second queued answer.
    FormatSettings::SetDecimalSeparator(',');
    Choose("comma.txt", TKivExport::TextFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    EXPECT_EQ(ReadFile(folder_ / "comma.txt"), "14:03:27.123;12,346\r\n09:00:05.007;0,500\r\n23:59:59.999;250,000\r\n");
    EXPECT_TRUE(ui_.messages.empty());
}

// Pulses alternating 90 and 110 µJ, a second apart, of a laser specified at 100 µJ and 5 %: the
// range deviates by 10.05 %, so the verdict fails on the deviation.
void AddAlternating(TEnergy& series, int count) {
    // Times are one second apart from 10:00:00; past 59 the seconds argument simply adds on, since
    // DayNumber only sums seconds.
    for (int i = 0; i < count; ++i) series.AddValue(i % 2 == 0 ? 90.0f : 110.0f, DayNumber(10, 0, i, 0));
    series.Information().SpecifiedEnergy = 100.0;
    series.Information().SpecifiedDeviation = 5.0;
}

// Asked for, the text file begins with the verdict and the figures of every pulse as "#" lines;
// the pulses' lines follow exactly as in the plain text file, and the energy-list import takes
// none of the header's lines for a pulse.
TEST_F(KivExportTest, TextWithFiguresBeginsWithTheirHeaderBlock) {
    AddAlternating(series_, 100);
    TKivExport exporter(series_);
    exporter.Tolerance = {5.0, TToleranceMode::AtLeast};
    Choose("plain.txt", TKivExport::TextFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    // The name ends in .xls, but the file is written as figures.txt because the filter's extension
    // replaces it.
    Choose("figures.xls", TKivExport::TextFileWithFigures);  // the filter's extension wins
    ASSERT_TRUE(exporter.Execute(ui_));
    const std::string plain = ReadFile(folder_ / "plain.txt");
    const std::string withFigures = ReadFile(folder_ / "figures.txt");
    // rfind at position 0 tests for a prefix: the plain file starts straight with the first
    // pulse's line.
    ASSERT_EQ(plain.rfind("10:00:00.000;90.000\r\n", 0), 0u) << plain.substr(0, 40);

    ASSERT_GT(withFigures.size(), plain.size());
    // The header is whatever precedes the plain content; the next check proves the rest matches
    // the plain file byte for byte.
    const std::string header = withFigures.substr(0, withFigures.size() - plain.size());
    EXPECT_EQ(withFigures.substr(header.size()), plain);
    const char* expected[] = {
        "# Verdict: FAIL\r\n",
        "# Failed: deviation 10.0504 % above 5 %\r\n",
        "# Energy Tolerance: at least -5 %\r\n",
        "# Specified Energy: 100 \u00b5J\r\n",
        "# Specified Deviation: 5 %\r\n",
        "# First Pulse: 1\r\n# Last Pulse: 100\r\n# Shots: 100\r\n# Mean: 100 \u00b5J\r\n",
        "# Standard Deviation: 10.05038 %\r\n",
        "# Minimum: 90 \u00b5J\r\n# Maximum: 110 \u00b5J\r\n# Peak-to-Peak: 20 %\r\n# Median: 100 \u00b5J\r\n",
        "# Percentile 0.135 %: 90 \u00b5J\r\n",
        "# Percentile 99.865 %: 110 \u00b5J\r\n",
        "# 95.45 % within \u00b1: 10 %\r\n",
        "# Drift: 21.60216 %/h\r\n",
        "# Allan Deviation \u03c4 1: 14.14214 %\r\n",
        "# Allan Deviation \u03c4 16: 0 %\r\n",
    };
    // Each expected line must occur somewhere in the header; their order is not checked.
    for (const char* line : expected) EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
    std::istringstream lines(header);
    int count = 0;
    // getline splits at '\n' and leaves the '\r' on each line; every line must start with "# " and
    // be refused by the import's line parser, so importing the file yields no extra pulse.
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(line.rfind("# ", 0), 0u) << line;
        double energy = 0.0, time = 0.0;
        EXPECT_FALSE(TTextImport::ParseLine(line, energy, time)) << line;
    }
    EXPECT_GT(count, 25);

    // The numbers take the decimal separator of the pulses' lines.
    FormatSettings::SetDecimalSeparator(',');
    Choose("comma.txt", TKivExport::TextFileWithFigures);
    ASSERT_TRUE(exporter.Execute(ui_));
    const std::string comma = ReadFile(folder_ / "comma.txt");
    EXPECT_NE(comma.find("# Standard Deviation: 10,05038 %\r\n"), std::string::npos);
    EXPECT_NE(comma.find("\r\n10:00:00.000;90,000\r\n"), std::string::npos);
}

// Both workbooks carry the figures on a second sheet, numbers as numbers with their unit beside
// them; the pulses' sheet stays as it was. A series without pulses has no figures, and no sheet.
TEST_F(KivExportTest, WorkbooksCarryTheFiguresOnASecondSheet) {
    AddAlternating(series_, 100);
    // A 20 % specified deviation turns the verdict into PASS, since 10.0504 % stays below it.
    series_.Information().SpecifiedDeviation = 20.0;
    struct Case {
        const char* name;
        int kind;
        const char* widths;
    };
    // The xlsx widths include the cell padding the reader reports, so 18 becomes 18.7109375.
    const Case cases[] = {{"run.xls", TKivExport::ExcelFile, "widths=24.0,18.0\n"},
                          {"run.xlsx", TKivExport::ExcelWorkbook, "widths=24.7109375,18.7109375\n"}};
    for (const Case& c : cases) {
        TKivExport exporter(series_);
        Choose(c.name, c.kind);
        ASSERT_TRUE(exporter.Execute(ui_)) << c.name;
        // Row -1 is reported as row-1 and is the sheet's last row, here the Allan deviation at τ
        // 16 among 28 rows.
        const std::string sheet = ReadWorkbook(folder_ / c.name, "1 2 3 4 5 6 7 9 -1", "Stability");
        EXPECT_EQ(sheet, std::string("sheets=Measurement,Stability\nrows=28\n") + c.widths +
                             "row1=text:Figure:bold|text:Value:bold|text:Unit:bold\n"
                             "row2=text:Verdict:plain|text:PASS:plain|other::plain\n"
                             "row3=text:Checked:plain|text:deviation 10.0504 % <= 20 %, mean 100 \u00b5J within "
                             "90..110 \u00b5J:plain|other::plain\n"
                             "row4=text:Energy Tolerance:plain|text:within \u00b110 %:plain|other::plain\n"
                             "row5=text:Specified Energy:plain|number:100.0:plain|text:\u00b5J:plain\n"
                             "row6=text:Specified Deviation:plain|number:20.0:plain|text:%:plain\n"
                             "row7=text:First Pulse:plain|number:1.0:plain|other::plain\n"
                             "row9=text:Shots:plain|number:100.0:plain|other::plain\n"
                             "row-1=text:Allan Deviation \u03c4 16:plain|number:0.0:plain|text:%:plain\n")
            << c.name;
        // The Measurement sheet keeps one header row plus one row per pulse: 101 for 100 pulses.
        EXPECT_NE(ReadWorkbook(folder_ / c.name, "2").find("sheets=Measurement,Stability\nrows=101\n"),
                  std::string::npos)
            << c.name;
    }
    TEnergy empty;
    TKivExport nothing(empty);
    Choose("empty.xls", TKivExport::ExcelFile);
    ASSERT_TRUE(nothing.Execute(ui_));
    // The first 19 characters are exactly "sheets=Measurement\n", so a ",Stability" sheet name
    // would fail this check.
    EXPECT_EQ(ReadWorkbook(folder_ / "empty.xls", "1").substr(0, 19), "sheets=Measurement\n");
}

TEST_F(KivExportTest, EmptySeriesGivesEmptyTextFile) {
    TKivExport exporter(series_);
    Choose("empty.txt", TKivExport::TextFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    EXPECT_TRUE(fs::exists(folder_ / "empty.txt"));
    // An empty series still creates the file, with zero bytes.
    EXPECT_EQ(fs::file_size(folder_ / "empty.txt"), 0u);
    // Without pulses there are no figures to head the file with.
    Choose("figures.txt", TKivExport::TextFileWithFigures);
    ASSERT_TRUE(exporter.Execute(ui_));
    EXPECT_EQ(fs::file_size(folder_ / "figures.txt"), 0u);
}

TEST_F(KivExportTest, FilterDecidesTheExtension) {
    struct Case {
        const char* typed;
        int filter;
        const char* written;
    };
    // The filter's extension replaces a differing one or is appended when there is none; the
    // comparison is case-sensitive, only the last dot counts, and a name that starts with a dot
    // still gets the extension appended.
    const Case cases[] = {
        {"a.xls", TKivExport::TextFile, "a.txt"},
        {"b", TKivExport::TextFile, "b.txt"},
        {"c.TXT", TKivExport::TextFile, "c.txt"},  // the extension must match exactly
        {"d.txt", TKivExport::ExcelFile, "d.xls"},
        {"e.xls", TKivExport::ExcelWorkbook, "e.xlsx"},
        {"f.v2.xlsx", TKivExport::ExcelWorkbook, "f.v2.xlsx"},
        {".hidden", TKivExport::TextFile, ".hidden.txt"},
    };
    series_.AddValue(1.0f, DayNumber(10, 0, 0, 0));
    for (const auto& c : cases) {
        TKivExport exporter(series_);
        Choose(c.typed, c.filter);
        ASSERT_TRUE(exporter.Execute(ui_)) << c.typed;
        EXPECT_EQ(exporter.ExportFileName, (folder_ / c.written).string());
        EXPECT_TRUE(fs::exists(folder_ / c.written)) << c.written;
    }
    // A dot in a folder name is not taken as the file's extension.
    EXPECT_EQ(TKivExport::WithExtension("/data/run.v1/measurement", ".txt"), "/data/run.v1/measurement.txt");
}

TEST_F(KivExportTest, ExistingFileIsReplacedOnlyAfterYes) {
    WriteFile(folder_ / "run.txt", "old content");
    series_.AddValue(1.0f, DayNumber(10, 0, 0, 0));
    TKivExport exporter(series_);

    Choose("run.txt", TKivExport::TextFile);
    // The first run answers No to the overwrite question: Execute fails and the old content stays.
    ui_.answers.push_back(DialogResult::No);
    EXPECT_FALSE(exporter.Execute(ui_));
    ASSERT_EQ(ui_.questions.size(), 1u);
    EXPECT_EQ(ui_.questions[0].text, "File already exists, overwrite?");
    EXPECT_EQ(ui_.questions[0].buttons, DialogButtons::YesNo);
    EXPECT_EQ(ui_.questions[0].icon, DialogIcon::Confirmation);
    EXPECT_EQ(ReadFile(folder_ / "run.txt"), "old content");

    Choose("run.txt", TKivExport::TextFile);
    ui_.answers.push_back(DialogResult::Yes);
    EXPECT_TRUE(exporter.Execute(ui_));
    EXPECT_EQ(ReadFile(folder_ / "run.txt"), "10:00:00.000;1.000\r\n");
    // A single entry proves the replacement left no temporary file behind.
    EXPECT_EQ(Entries().size(), 1u);  // nothing left beside it
}

TEST_F(KivExportTest, ExistingFolderOfThatNameIsAFileError) {
    fs::create_directory(folder_ / "run.txt");
    TKivExport exporter(series_);
    Choose("run.txt", TKivExport::TextFile);
    // Even after Yes, a folder with the file's name cannot be written: the user gets the
    // file-error message and the folder is left as it was.
    ui_.answers.push_back(DialogResult::Yes);
    EXPECT_FALSE(exporter.Execute(ui_));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, "File error. Is the file already opened by another program?");
    EXPECT_TRUE(fs::is_directory(folder_ / "run.txt"));
}

// A write that fails half-way (here: the file-size limit) must leave the old file as it was and
// no partial file beside it, and the user must hear of it.
TEST_F(KivExportTest, FailedExportKeepsTheOldFile) {
    WriteFile(folder_ / "run.txt", "old content");
    AddPulses(5000);  // about 100 kB of text
    TKivExport exporter(series_);
    Choose("run.txt", TKivExport::TextFile);
    ui_.answers.push_back(DialogResult::Yes);

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of the signal
    // ending the test process.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    // 4096 bytes is far below the roughly 100 kB the 5000 pulses need, so the write fails partway.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // No assertion sits between lowering and restoring the limit and the handler, so they are
    // always put back before later tests run.
    const bool written = exporter.Execute(ui_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].icon, DialogIcon::Error);
    EXPECT_NE(ui_.messages[0].text.find("run.txt"), std::string::npos) << ui_.messages[0].text;
    EXPECT_EQ(ReadFile(folder_ / "run.txt"), "old content");
    // Only the original file remains: the failed write left nothing beside it.
    EXPECT_EQ(Entries(), std::vector<std::string>{"run.txt"});
}

// A pulse a spreadsheet cannot hold (a damaged file's NaN would make the workbook unreadable)
// fails the export: nothing is written, the older file stays, the reason names the row.
TEST_F(KivExportTest, SpreadsheetRowThatCannotBeWrittenFailsTheExport) {
    series_.AddValue(1.5f, DayNumber(8, 0, 0, 0));
    // The NaN is the second pulse but row 3 of the sheet, since row 1 holds the header.
    series_.AddValue(std::numeric_limits<float>::quiet_NaN(), DayNumber(8, 0, 1, 0));
    series_.AddValue(2.5f, DayNumber(8, 0, 2, 0));
    for (const auto& [name, kind] :
         {std::pair{"run.xls", TKivExport::ExcelFile}, {"run.xlsx", TKivExport::ExcelWorkbook}}) {
        SCOPED_TRACE(name);
        ui_.messages.clear();
        WriteFile(folder_ / name, "old content");
        TKivExport exporter(series_);
        Choose(name, kind);
        ui_.answers.push_back(DialogResult::Yes);  // replace the old file
        EXPECT_FALSE(exporter.Execute(ui_));
        ASSERT_EQ(ui_.messages.size(), 1u);
        EXPECT_EQ(ui_.messages[0].icon, DialogIcon::Error);
        EXPECT_EQ(ui_.messages[0].text, "Error: row 3: the energy nan is not a finite number");
        EXPECT_EQ(ReadFile(folder_ / name), "old content");
    }
    // The two entries are the old run.xls and run.xlsx, each unchanged.
    EXPECT_EQ(Entries().size(), 2u);  // no temporary file left behind
}

// The workbook library does not notice when its temporary files cannot be written (here a file
// size limit; a full temporary folder alike) and would pack a sheet without those rows: the rows
// that reached the file are counted, and the export fails instead of reporting success. Nothing
// goes to standard error: the reason is in the message.
TEST_F(KivExportTest, WorkbookThatLostRowsFailsTheExport) {
    // 20000 pulses plus the header row make the 20001 rows the message counts.
    AddPulses(20000);
    TKivExport exporter(series_);
    Choose("big.xlsx", TKivExport::ExcelWorkbook);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 16384;
    bool written = true;
    std::string printed;
    {
        // Captures standard error for as long as it lives; Take returns what was printed, which
        // must be nothing because the reason belongs in the message.
        TStandardErrorCapture stderrOfTheExport;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        written = exporter.Execute(ui_);
        ::setrlimit(RLIMIT_FSIZE, &old);
        printed = stderrOfTheExport.Take();
    }
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].text.find(" of 20001 rows reached the workbook"), std::string::npos)
        << ui_.messages[0].text;
    EXPECT_EQ(printed, "");
    // No file existed before, and the failed export left none, not even a temporary one.
    EXPECT_TRUE(Entries().empty());
}

TEST_F(KivExportTest, XlsReadsBackWithHeaderWidthsAndValues) {
    // Spreadsheet times keep only whole seconds: 14:03:27.623 is read back as 14:03:27, not
    // rounded up to :28.
    series_.AddValue(12.5f, DayNumber(14, 3, 27, 623));
    series_.AddValue(0.25f, DayNumber(9, 0, 5, 7));
    TKivExport exporter(series_);
    Choose("run.xls", TKivExport::ExcelFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    EXPECT_TRUE(ui_.questions.empty());
    EXPECT_EQ(ReadWorkbook(folder_ / "run.xls", "1 2 3"),
              "sheets=Measurement,Stability\n"
              "rows=3\n"
              "widths=18.0,18.0\n"
              "row1=text:Time:bold|text:Energy [\xC2\xB5J]:bold\n"
              "row2=text:14:03:27:plain|number:12.5:plain\n"
              "row3=text:09:00:05:plain|number:0.25:plain\n");
}

TEST_F(KivExportTest, XlsxReadsBackWithHeaderWidthsAndValues) {
    series_.AddValue(12.5f, DayNumber(14, 3, 27, 623));
    series_.AddValue(0.25f, DayNumber(9, 0, 5, 7));
    TKivExport exporter(series_);
    Choose("run.xlsx", TKivExport::ExcelWorkbook);
    ASSERT_TRUE(exporter.Execute(ui_));
    // openpyxl reports the stored width, which for 18 characters includes Excel's cell padding.
    EXPECT_EQ(ReadWorkbook(folder_ / "run.xlsx", "1 2 3"),
              "sheets=Measurement,Stability\n"
              "rows=3\n"
              "widths=18.7109375,18.7109375\n"
              "row1=text:Time:bold|text:Energy [\xC2\xB5J]:bold\n"
              "row2=text:14:03:27:plain|number:12.5:plain\n"
              "row3=text:09:00:05:plain|number:0.25:plain\n");
}

TEST_F(KivExportTest, EmptySeriesGivesHeaderOnlyWorkbooks) {
    TKivExport exporter(series_);
    Choose("empty.xls", TKivExport::ExcelFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    // An empty series gives an xls file with only the header row and no Stability sheet.
    EXPECT_EQ(ReadWorkbook(folder_ / "empty.xls", "1"),
              "sheets=Measurement\nrows=1\nwidths=18.0,18.0\n"
              "row1=text:Time:bold|text:Energy [\xC2\xB5J]:bold\n");
    Choose("empty.xlsx", TKivExport::ExcelWorkbook);
    ASSERT_TRUE(exporter.Execute(ui_));
    EXPECT_NE(ReadWorkbook(folder_ / "empty.xlsx", "1").find("rows=1\n"), std::string::npos);
}

// Runs the row-limit test once for each pulse count given below.
class XlsRowLimitTest : public KivExportTest, public ::testing::WithParamInterface<int> {};

// 65534 pulses go without a question; from 65535 on the user is asked, and at most 65535 rows
// follow the header.
TEST_P(XlsRowLimitTest, AsksFrom65535AndWritesAtMost65535Rows) {
    const int count = GetParam();
    AddPulses(count);
    TKivExport exporter(series_);
    // 65534 pulses go through without a question, while 65535 and more must ask first.
    const bool asks = count >= 65535;

    if (asks) {
        Choose("declined.xls", TKivExport::ExcelFile);
        ui_.answers.push_back(DialogResult::No);
        // Declining writes nothing; a Yes is then queued for the question the second run asks
        // again.
        EXPECT_FALSE(exporter.Execute(ui_));
        EXPECT_FALSE(fs::exists(folder_ / "declined.xls"));
        ASSERT_EQ(ui_.questions.size(), 1u);
        EXPECT_EQ(ui_.questions[0].caption, "Confirm");
        EXPECT_EQ(ui_.questions[0].text, kTooManyXls);
        EXPECT_EQ(ui_.questions[0].icon, DialogIcon::Information);
        ui_.answers.push_back(DialogResult::Yes);
    }
    Choose("many.xls", TKivExport::ExcelFile);
    ASSERT_TRUE(exporter.Execute(ui_));
    // Each Execute asks its own question, so two when asking, none otherwise.
    EXPECT_EQ(ui_.questions.size(), asks ? 2u : 0u);
    // One header row plus at most 65535 pulse rows; 65600 pulses give 65536 rows.
    const int rows = std::min(count, 65535) + 1;
    const std::string report = ReadWorkbook(folder_ / "many.xls", "-1");
    EXPECT_NE(report.find("rows=" + std::to_string(rows) + "\n"), std::string::npos) << report;
    // The last row holds the last exported pulse.
    const int last = rows - 2;
    char energy[32];
    *std::to_chars(energy, energy + sizeof energy, 100.0 + (last % 1000) / 8.0).ptr = '\0';
    EXPECT_NE(report.find(std::string("number:") + energy + ":plain"), std::string::npos) << report;
}

// Counts just below, at and above the limit of 65535.
INSTANTIATE_TEST_SUITE_P(Counts, XlsRowLimitTest, ::testing::Values(65534, 65535, 65600));

// The workbook format holds 1048576 rows: from 1048575 pulses on the user is asked the same way.
TEST_F(KivExportTest, WorkbookAsksFrom1048575Values) {
    // 1048575 pulses plus the header would fill every row the format holds, and that is where the
    // question starts.
    AddPulses(1048575);
    TKivExport exporter(series_);
    Choose("declined.xlsx", TKivExport::ExcelWorkbook);
    ui_.answers.push_back(DialogResult::No);
    EXPECT_FALSE(exporter.Execute(ui_));
    ASSERT_EQ(ui_.questions.size(), 1u);
    std::string expected = kTooManyXls;
    // Every occurrence of 65535 in the xls text becomes 1048575, giving the workbook's question.
    for (std::size_t pos; (pos = expected.find("65535")) != std::string::npos;) expected.replace(pos, 5, "1048575");
    EXPECT_EQ(ui_.questions[0].text, expected);
    // Declining writes no file at all.
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace ergolux
