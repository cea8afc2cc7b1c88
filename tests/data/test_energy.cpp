/*
 * Tests TEnergy, a series of pulse energies and day-number times with a measurement record,
 * through its searches, its plain-text import and its measurement archives. Each TEST_F gets a
 * fresh temporary folder from EnergyFiles, and the global decimal separator is put back to '.'
 * afterwards because a text import changes it. Lower-case .txt files are read as text lists and
 * other names as archives, which are also opened with FileCompression or the external 7zz tool to
 * check their entries. Failure cases check that the error names the cause and that the series, its
 * Modified flag and the separator stay as they were.
 */
#include "data/energy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "data/file_compression.h"
#include "data/format_settings.h"
#include "data/seven_zip_writer.h"
#include "forged_archive.h"

namespace ergolux {
namespace {

namespace fs = std::filesystem;

// A private folder per test, and the application's number format restored afterwards.
class EnergyFiles : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder, so
    // the pattern then holds the folder's path; a null result fails the test before any file is
    // written.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ergolux-energy-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // A text import can switch the application-wide separator to ',', so it is reset before the
    // next test; remove_all takes an error_code so that a failed cleanup does not throw from
    // TearDown.
    void TearDown() override {
        FormatSettings::SetDecimalSeparator('.');
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, so it is flushed and closed before the path is returned and the
    // file is read back.
    std::string writeFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    // DATA_TEST_FIXTURES is a macro supplied by the build, naming the folder of the checked-in
    // archives.
    static std::string fixture(const std::string& name) { return std::string(DATA_TEST_FIXTURES) + "/" + name; }

    fs::path dir_;
};

// Energies cycle through seven values from 10.0 to 11.5 in steps of 0.25 (i = 9 gives 10.0 + 2 *
// 0.25 = 10.5), and times rise by 1e-6 day per pulse from firstTime, so every series is ordered
// and not constant.
std::unique_ptr<TEnergy> seriesOf(std::size_t n, double firstTime = 45123.0) {
    auto s = std::make_unique<TEnergy>();
    for (std::size_t i = 0; i < n; ++i) s->AddValue(static_cast<float>(10.0 + (i % 7) * 0.25), firstTime + i * 1e-6);
    return s;
}

// --- arrays -------------------------------------------------------------------------------

TEST(Energy, AppendingWidensEnergiesAndNumbersPulses) {
    TEnergy s;
    EXPECT_FALSE(s.Modified());
    s.AddValue(0.1f, 45000.5);
    s.AddValue(2.0f, 45000.75);
    s.AddValue(3.0f, 45001.0);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_TRUE(s.Modified());
    // The stored energy equals the float widened to double, not the decimal 0.1, so the float
    // value is kept exactly.
    EXPECT_EQ(s.Energies()[0], static_cast<double>(0.1f));
    EXPECT_EQ(s.Energies().size(), 3u);
    EXPECT_EQ(s.Times().size(), 3u);
    // Pulse numbers are one-based: index 0 is pulse 1 and index 2 is pulse 3.
    EXPECT_EQ(TEnergy::PulseNumber(0), 1.0);
    EXPECT_EQ(TEnergy::PulseNumber(2), 3.0);
    EXPECT_EQ(s.FirstTime(), 45000.5);
    EXPECT_EQ(s.LastTime(), 45001.0);
}

TEST(Energy, ClearEmptiesTheArraysAndTheShotCounterOnly) {
    TMeasurementInformation info;
    info.NameOfMeasurement = "kept";
    auto s = std::make_unique<TEnergy>(&info);
    s->AddValue(1.0f, 1.0);
    s->Information().ShotCounter = 12;
    // Clear is expected to empty the arrays and reset ShotCounter but leave the other record
    // fields, such as the name, as they were.
    s->Clear();
    EXPECT_EQ(s->Count(), 0);
    EXPECT_TRUE(s->Energies().empty());
    EXPECT_TRUE(s->Times().empty());
    EXPECT_EQ(s->Information().ShotCounter, 0);
    EXPECT_EQ(s->Information().NameOfMeasurement, "kept");
    s->AddValue(2.0f, 2.0);
    EXPECT_EQ(s->Count(), 1);
    EXPECT_EQ(s->Energies()[0], 2.0f);
}

TEST(Energy, CreatingFromARecordCopiesItsDescriptiveFields) {
    TMeasurementInformation info;
    info.LaserModel = "L1";
    info.FileName = "/not/copied.kiv";
    TEnergy s(&info);
    EXPECT_EQ(s.Information().LaserModel, "L1");
    // The descriptive fields come from the record, but FileName stays empty.
    EXPECT_EQ(s.Information().FileName, "");
    EXPECT_EQ(s.Count(), 0);
}

TEST(Energy, MinimumAndMaximumSearches) {
    TEnergy s;
    // Indices 0 to 5 hold 3, 7, -1, 7, 0.5 and 150000; the two 7s test ties, and 150000 lies above
    // the 100000 at which the minimum search starts.
    for (float e : {3.0f, 7.0f, -1.0f, 7.0f, 0.5f, 150000.0f}) s.AddValue(e, 1.0);
    struct Case {
        int start, end;
        bool maxFound;
        double max;
        int maxIndex;
        bool minFound;
        double min;
        int minIndex;
    };
    // The outputs are written even when nothing is found: the maximum search starts from 0.0 at
    // index 0 and the minimum search from 100000 at index 0, so a miss leaves those values rather
    // than the -9 set before each call.
    const Case cases[] = {
        {0, 5, true, 150000.0, 5, true, -1.0, 2},
        {0, 4, true, 7.0, 1, true, -1.0, 2},            // ties keep the earlier index
        {-5, 1, true, 7.0, 1, true, 3.0, 0},            // start clamped to 0
        {3, 99, true, 150000.0, 5, true, 0.5, 4},       // end clamped to Count - 1
        {2, 2, false, 0.0, 0, true, -1.0, 2},           // nothing above 0.0
        {5, 5, true, 150000.0, 5, false, 100000.0, 0},  // nothing below 100000 µJ
        {4, 3, false, 0.0, 0, false, 100000.0, 0},      // empty range
    };
    for (const Case& c : cases) {
        // Sentinels that no case expects, so a search that left its outputs untouched would show
        // up.
        double v = -9;
        int i = -9;
        EXPECT_EQ(s.GetMaxEnergyInRange(c.start, c.end, v, i), c.maxFound) << c.start << ".." << c.end;
        EXPECT_EQ(v, c.max);
        EXPECT_EQ(i, c.maxIndex);
        EXPECT_EQ(s.GetMinEnergyInRange(c.start, c.end, v, i), c.minFound) << c.start << ".." << c.end;
        EXPECT_EQ(v, c.min);
        EXPECT_EQ(i, c.minIndex);
    }
    double v;
    int i;
    EXPECT_TRUE(s.GetMaxEnergy(v, i));
    EXPECT_EQ(i, 5);
    TEnergy empty;
    EXPECT_FALSE(empty.GetMinEnergy(v, i));
}

// The documented scan, as the reference for the bisection.
int indexOfTimeByScan(const std::vector<double>& t, double x) {
    // Returns the i with t[i] <= x < t[i+1], or i+1 when x equals t[i+1]; for {10, 20, 30, 40}, x
    // = 25 stops at i = 1, and x = 20 gives 1 through the equality branch.
    const int n = static_cast<int>(t.size());
    // On an empty array or before the first time the answer is 0; after the last time it is the
    // last index.
    if (n == 0 || x < t[0]) return 0;
    if (x > t[n - 1]) return n - 1;
    for (int i = 0; i < n - 1; ++i) {
        if (t[i] <= x && x < t[i + 1]) return i;
        if (x == t[i + 1]) return i + 1;
    }
    // Reached when no pair matches, as with NaN, for which every comparison is false, or in
    // unordered arrays.
    return 0;
}

TEST(Energy, IndexOfTimeFindsThePulseInterval) {
    TEnergy s;
    // An empty series answers 0 for any time.
    EXPECT_EQ(s.IndexOfTime(5.0), 0);
    for (double t : {10.0, 20.0, 30.0, 40.0}) s.AddValue(1.0f, t);
    const std::pair<double, int> cases[] = {{5.0, 0},  {10.0, 0}, {15.0, 0}, {20.0, 1},
                                            {25.0, 1}, {40.0, 3}, {45.0, 3}, {NAN, 0}};
    for (const auto& [t, want] : cases) EXPECT_EQ(s.IndexOfTime(t), want) << t;
}

TEST(Energy, IndexOfTimeAgreesWithTheScanOnDuplicatesAndDisorder) {
    std::mt19937 gen(11);
    for (int round = 0; round < 200; ++round) {
        // Every fourth round leaves the times unsorted, so the bisection must give the scan's
        // answer on disorder as well.
        const bool ascending = round % 4 != 0;
        std::uniform_int_distribution<int> value(0, 12), length(1, 12);
        // Lengths of 1 to 12 drawn from 13 possible values force duplicate times; the fixed seed
        // makes a failing round repeat.
        std::vector<double> times(static_cast<std::size_t>(length(gen)));
        for (double& t : times) t = value(gen);
        if (ascending) std::sort(times.begin(), times.end());
        TEnergy s;
        for (double t : times) s.AddValue(1.0f, t);
        // Steps of 0.5 from -1 to 13 hit every stored value exactly, the halves between them, and
        // points before and after the whole range.
        for (double x = -1.0; x <= 13.0; x += 0.5)
            ASSERT_EQ(s.IndexOfTime(x), indexOfTimeByScan(times, x)) << "round " << round << " t " << x;
    }
}

TEST(Energy, StatisticsClampTheRangeToTheSeries) {
    auto s = seriesOf(20);
    // The end past Count is clamped, so the statistics cover pulses 1 to 20 and all 20 values.
    ASSERT_TRUE(s->CalcStatistics(0, s->Count() + 10));
    EXPECT_EQ(s->Stats().FirstPulse, 1);
    EXPECT_EQ(s->Stats().LastPulse, 20);
    EXPECT_EQ(s->Stats().ValueCount, 20);
    TEnergy empty;
    EXPECT_FALSE(empty.CalcStatistics(1, 5));
}

TEST(Energy, CursorPositions) {
    TEnergy s;
    // A negative left cursor is clamped to 0, while the right cursor keeps 7 on an empty series
    // and is copied into the record.
    s.SetCursorPositions(-3, 7);
    EXPECT_EQ(s.LeftCursorPosition(), 0);
    EXPECT_EQ(s.RightCursorPosition(), 7);
    EXPECT_EQ(s.Information().RightCursorPosition, 7);
}

// Pulse i gets energy and time i, both exact as floats below 2^24, so a consistent snapshot always
// ends with both values equal to its size minus one.
TEST(Energy, ReadersUnderTheDataLockSeeConsistentArraysWhileAppending) {
    TEnergy s;
    std::atomic<bool> done{false};
    std::atomic<long> checks{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The lock is held while both arrays and Count are read, so an append must never show
            // in one of them but not in the others.
            auto lock = s.LockData();
            const auto e = s.Energies();
            const auto t = s.Times();
            if (e.size() != t.size() || static_cast<int>(e.size()) != s.Count()) {
                ADD_FAILURE() << "arrays differ in length";
                return;
            }
            if (!e.empty() && (e.back() != static_cast<float>(e.size() - 1) || t.back() != e.back())) {
                ADD_FAILURE() << "last pulse inconsistent";
                return;
            }
            ++checks;
        }
    });
    // The reader returns at its first failure; otherwise done ends its loop, and join waits for it
    // before the final count.
    for (int i = 0; i < 600000; ++i) s.AddValue(static_cast<float>(i), static_cast<float>(i));
    done = true;
    reader.join();
    EXPECT_EQ(s.Count(), 600000);  // past the size where the arrays move to huge pages
}

// --- plain-text lines ---------------------------------------------------------------------

TEST(Energy, ParseTextLineConvertsWithTheSeparatorTheLineChose) {
    struct Case {
        const char* line;
        bool ok;
        double energy, time;
        char separator;
    };
    // Each case gives the line, whether it parses, the expected values and the separator reported.
    // Text before the date-time and a unit after the energy are accepted, and "12345" without a
    // separator reports '.'. A missing fractional separator in the date-time fails, and the
    // semicolon export layout fails while still reporting ','.
    const Case cases[] = {
        {"45123,1234567890;12,5", true, 12.5, 45123.1234567890, ','},
        {"45123.1234567890,12.5", true, 12.5, 45123.1234567890, '.'},
        {"  2024 45123.1234567890,0.000123 uJ", true, 0.000123, 45123.1234567890, '.'},
        {"45123.1234567890,12345", true, 12345.0, 45123.1234567890, '.'},
        {"45123x1234567890,12.5", false, 0, 0, '.'},  // matches, but is no number
        {"45123.1234567890,12x5", false, 0, 0, '.'},
        {"4512301234567890,12.5", false, 0, 0, '.'},  // a number, but no date-time
        {"14:03:27.123;12,345", false, 0, 0, ','},    // the export layout
        {"Energy list", false, 0, 0, '.'},
    };
    for (const Case& c : cases) {
        double e = -1, t = -1;
        // sep starts at 0, so a parser that never set it would fail every case, including the
        // failing lines.
        char sep = 0;
        EXPECT_EQ(TEnergy::ParseTextLine(c.line, e, t, &sep), c.ok) << c.line;
        EXPECT_EQ(sep, c.separator) << c.line;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(e, c.energy) << c.line;
            EXPECT_DOUBLE_EQ(t, c.time) << c.line;
        }
    }
}

// The first two lines are skipped whatever they hold, even the first, which would parse; the other
// lines end at CR LF, a lone CR, LF, or the end of the file.
TEST_F(EnergyFiles, TextImportSkipsTwoLinesAppendsAndKeepsTheCommaSeparator) {
    const std::string file = writeFile("list.txt",
                                       "45000,0000000000;99,9\r\n"  // header lines are skipped
                                       "header two\r\n"
                                       "45123,1234567890;12,5\r\n"
                                       "garbage\r"  // a lone CR ends a line too
                                       "45123,1234567891;13,5\n"
                                       "45123,1234567892;14,5");  // no line end at the end
    TEnergy s;
    // The existing pulse stays at index 0, so the three imported lines become indices 1 to 3 and
    // Count is 4.
    s.AddValue(1.0f, 1.0);  // the import appends to what is there
    std::string error = "x";
    ASSERT_TRUE(s.Load(file, error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(s.Count(), 4);
    EXPECT_EQ(s.Energies()[1], 12.5);
    EXPECT_DOUBLE_EQ(s.Times()[1], 45123.1234567890);
    EXPECT_EQ(s.Energies()[3], 14.5);
    // Lines with decimal commas set the application's separator to ','.
    EXPECT_EQ(FormatSettings::DecimalSeparator(), ',');
    // A text import leaves the series unmodified and its FileName empty.
    EXPECT_FALSE(s.Modified());
    EXPECT_EQ(s.Information().FileName, "");
}

TEST_F(EnergyFiles, TextImportOfOtherLayoutsAndHostileLines) {
    std::string big = "h1\nh2\n";
    big += "14:03:27.123;12,345\n";                                     // the export layout: no pulse
    // A run of 3,000,000 bytes of 0xFF stands before a valid pair on the same line, and the pair
    // must still be read.
    big += std::string(3'000'000, '\xFF') + "45123.1234567890,7.25\n";  // a very long line
    big += std::string("\0\0\0", 3) + "45123.1234567890,8.5\n";
    const std::string file = writeFile("hostile.txt", big);
    TEnergy s;
    std::string error;
    ASSERT_TRUE(s.Load(file, error));
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Energies()[0], 7.25);
    EXPECT_EQ(s.Energies()[1], 8.5);
    // With only decimal points in the file, the separator stays '.'.
    EXPECT_EQ(FormatSettings::DecimalSeparator(), '.');
}

// Files that yield no pulse value are no energy lists: the import fails and leaves the series
// and the application's decimal separator as they were.
TEST_F(EnergyFiles, TextImportWithoutAPulseValueFails) {
    // Each character is followed by a NUL behind a byte-order mark, so the file carries the same
    // text in two-byte units, and no line of it parses.
    std::string utf16 = "\xFF\xFE";  // "h1\r\nh2\r\n45123,1234567890;12,5\r\n" in UTF-16LE
    for (const char c : std::string("h1\r\nh2\r\n45123,1234567890;12,5\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    std::string garbage;
    std::mt19937 gen(5);
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>(gen());
    // The header-only file has two valid lines, but both fall in the two skipped lines, so no
    // value is read.
    const std::pair<const char*, std::string> cases[] = {
        {"empty.txt", ""},
        {"garbage.txt", garbage},
        {"utf16.txt", utf16},
        {"nul.txt", std::string(1000, '\0')},
        {"header-only.txt", "45123,1234567890;12,5\r\n45123,1234567890;12,5\r\n"},
    };
    // Set first, so that any change made by a failed import would show.
    FormatSettings::SetDecimalSeparator('.');
    for (const auto& [name, content] : cases) {
        const std::string file = writeFile(name, content);
        TEnergy s;
        // This pulse must survive every failed import, so Count stays 1.
        s.AddValue(3.0f, 45000.0);
        std::string error;
        EXPECT_FALSE(s.Load(file, error)) << name;
        EXPECT_EQ(error, "no pulse values found in " + file);
        EXPECT_EQ(s.Count(), 1) << name;
        EXPECT_EQ(FormatSettings::DecimalSeparator(), '.') << name;
    }
}

// The message for a missing text list is a fixed text without the path.
TEST_F(EnergyFiles, TextImportOfAMissingFileReturnsTheMessage) {
    TEnergy s;
    std::string error;
    EXPECT_FALSE(s.Load(path("absent.txt"), error));
    EXPECT_EQ(error, "File does not exist");
}

// --- measurement files --------------------------------------------------------------------

struct Recorded {
    // One entry per progress call: the percent, and whether Saving() was true at that moment.
    std::vector<int> percents;
    std::vector<bool> savingSeen;
};

void record(TEnergy& s, Recorded& r) {
    // The callback holds references to s and r, so both must outlive any call it receives.
    s.OnProgress = [&s, &r](int p) {
        r.percents.push_back(p);
        r.savingSeen.push_back(s.Saving());
    };
}

// 1001 pulses and a remark with CR LF inside check that the count, every value and a multi-line
// field come back unchanged.
TEST_F(EnergyFiles, SaveAndLoadRoundTripWithProgress) {
    auto s = seriesOf(1001);
    s->Information().NameOfMeasurement = "round trip";
    s->Information().Remarks = "one\r\ntwo";
    Recorded saved;
    record(*s, saved);
    std::string error = "x";
    ASSERT_TRUE(s->Save(path("run1.kiv"), error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(s->Modified());
    EXPECT_FALSE(s->Saving());
    EXPECT_EQ(s->Information().FileName, path("run1.kiv"));
    // 0 at the start, 10 when compression starts (the records are built while they are
    // compressed), then 10..100 from the compression, 100 at the end.
    ASSERT_GE(saved.percents.size(), 3u);
    // The first two reports must be exactly 0 and 10, and the list must never go down.
    EXPECT_EQ(std::vector<int>(saved.percents.begin(), saved.percents.begin() + 2), (std::vector<int>{0, 10}));
    EXPECT_EQ(saved.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(saved.percents.begin(), saved.percents.end()));
    EXPECT_TRUE(std::all_of(saved.savingSeen.begin(), saved.savingSeen.end(), [](bool b) { return b; }));

    std::vector<ArchiveEntry> entries;
    ASSERT_TRUE(FileCompression().ExtractFileWith7Zip(path("run1.kiv"), entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "run1.~tmp");
    // 16016 bytes is 16 bytes for each of the 1001 pulses; the data entry comes first and the ini
    // entry second, both named after the file.
    EXPECT_EQ(entries[0].data.size(), 16016u);
    EXPECT_EQ(entries[1].name, "run1.~ini");

    // Loading reports 0 first, passes 90, ends at 100, and sets FileName to the loaded path.
    TEnergy back;
    Recorded loaded;
    record(back, loaded);
    ASSERT_TRUE(back.Load(path("run1.kiv"), error)) << error;
    ASSERT_EQ(back.Count(), 1001);
    for (int i = 0; i < 1001; ++i) {
        ASSERT_EQ(back.Energies()[i], s->Energies()[i]);
        ASSERT_EQ(back.Times()[i], s->Times()[i]);
    }
    EXPECT_EQ(back.Information().NameOfMeasurement, "round trip");
    EXPECT_EQ(back.Information().Remarks, "one\r\ntwo");
    EXPECT_EQ(back.Information().FileName, path("run1.kiv"));
    EXPECT_FALSE(back.Modified());
    ASSERT_FALSE(loaded.percents.empty());
    EXPECT_EQ(loaded.percents.front(), 0);
    EXPECT_EQ(loaded.percents.back(), 100);  // round(10 * 1000 / 1001 + 90)
    EXPECT_TRUE(std::is_sorted(loaded.percents.begin(), loaded.percents.end()));
    EXPECT_NE(std::find(loaded.percents.begin(), loaded.percents.end(), 90), loaded.percents.end());
}

TEST_F(EnergyFiles, IniValuesReadBackAsWrittenWhateverTheApplicationSeparator) {
    TEnergy s;
    s.Information().SpecifiedEnergy = 12.5;
    s.Information().UsedScalingFactor = 0.75;
    // The comma must not reach the ini, which still holds 12.5 with a point and a CR LF line end.
    FormatSettings::SetDecimalSeparator(',');  // as after a text import with the decimal comma
    std::string error;
    ASSERT_TRUE(s.Save(path("comma.kiv"), error)) << error;
    std::vector<ArchiveEntry> entries;
    ASSERT_TRUE(FileCompression().ExtractFileWith7Zip(path("comma.kiv"), entries));
    const std::string ini(reinterpret_cast<const char*>(entries.at(1).data.data()), entries.at(1).data.size());
    EXPECT_NE(ini.find("SpecifiedEnergy=12.5\r\n"), std::string::npos) << ini;
    TEnergy back;
    ASSERT_TRUE(back.Load(path("comma.kiv"), error)) << error;
    EXPECT_EQ(back.Information().SpecifiedEnergy, 12.5);
    EXPECT_EQ(back.Information().UsedScalingFactor, 0.75);
}

TEST_F(EnergyFiles, EmptySeriesAndOtherExtensions) {
    TEnergy empty;
    std::string error;
    // Saving under ".dat" writes "run1.kiv" and records that name; an empty series still saves,
    // and loading it replaces the one pulse of back with none.
    ASSERT_TRUE(empty.Save(path("run1.dat"), error)) << error;
    EXPECT_TRUE(fs::exists(path("run1.kiv")));
    EXPECT_FALSE(fs::exists(path("run1.dat")));
    EXPECT_EQ(empty.Information().FileName, path("run1.kiv"));
    TEnergy back;
    back.AddValue(1.0f, 1.0);
    ASSERT_TRUE(back.Load(path("run1.kiv"), error)) << error;
    EXPECT_EQ(back.Count(), 0);

    // An upper-case ".TXT" is no text list: it is opened as an archive.
    fs::copy_file(path("run1.kiv"), path("run1.TXT"));
    TEnergy upper;
    EXPECT_TRUE(upper.Load(path("run1.TXT"), error)) << error;
}

TEST_F(EnergyFiles, SaveFailures) {
    auto s = seriesOf(5);
    struct Case {
        std::string name;
        std::string error;
    };
    // An empty name and a missing folder give fixed messages; a ".txt" name fails with an empty
    // error.
    const Case cases[] = {
        {"", "No filename was given"},
        {path("missing/run.kiv"), "Directory " + path("missing") + " does not exist"},
        {path("list.txt"), ""},
    };
    for (const Case& c : cases) {
        std::string error = "x";
        EXPECT_FALSE(s->Save(c.name, error)) << c.name;
        EXPECT_EQ(error, c.error);
        // The series was not saved, so closing it must still ask.
        EXPECT_TRUE(s->Modified()) << c.name;
        EXPECT_FALSE(s->Saving());
    }
    // Saving is false after every failure, and no file of any kind was left in the folder.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// A failed load says why after the usual message, and leaves the series as it was.
TEST_F(EnergyFiles, LoadFailuresKeepTheirReason) {
    auto s = seriesOf(3000);
    std::string error;
    ASSERT_TRUE(s->Save(path("good.kiv"), error));
    std::ifstream in(path("good.kiv"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string flipped = bytes;
    // The good archive is damaged in two ways: its last 20 bytes cut off, and its middle byte
    // XORed with 0x55.
    flipped[bytes.size() / 2] ^= 0x55;
    struct Case {
        std::string file;
        const char* cause;
    };
    const Case cases[] = {
        {path("absent.kiv"), "No such file"},
        {writeFile("truncated.kiv", bytes.substr(0, bytes.size() - 20)), "truncated"},
        {writeFile("flipped.kiv", flipped), "damaged"},
        {writeFile("text.kiv", "not an archive"), "not a 7z archive"},
        {writeFile("empty.kiv", ""), "not a 7z archive"},
        {writeFile("method.kiv", test::ForgedArchiveBytes({0x7F, 0x7E, 0x7D}, 64, std::vector<std::uint8_t>(64, 0))),
         "unsupported method"},
    };
    for (const Case& c : cases) {
        TEnergy t;
        t.AddValue(1.0f, 2.0);
        // Marked unmodified first, so the check also shows that a failed load does not set the
        // flag.
        t.SetModified(false);
        error.clear();
        EXPECT_FALSE(t.Load(c.file, error)) << c.file;
        // Every message starts with the same prefix and then names the cause.
        EXPECT_EQ(error.rfind("Error opening file: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        EXPECT_FALSE(t.Modified());
        EXPECT_EQ(t.Count(), 1) << c.file;
    }
}

// A load that fails must not make a measurement's unsaved pulses look saved: closing it would then
// not ask, and they would be lost.
TEST_F(EnergyFiles, FailedLoadLeavesUnsavedChangesMarked) {
    // A missing archive, an unreadable archive and a missing text list must each leave the added
    // pulse marked as unsaved.
    for (const std::string& f : {path("absent.kiv"), writeFile("garbage.kiv", "not an archive"), path("absent.txt")}) {
        TEnergy t;
        t.AddValue(1.0f, 45000.0);
        std::string error;
        EXPECT_FALSE(t.Load(f, error)) << f;
        EXPECT_TRUE(t.Modified()) << f;
    }
}

// A data entry whose header announces more bytes than the machine could hold, in a file of a
// few hundred bytes: refused before anything is allocated, with the out-of-memory text.
TEST_F(EnergyFiles, DataEntryBeyondMemoryIsRefusedAsOutOfMemory) {
    // 1 << 50 bytes, 1 PiB, is announced for 64 packed bytes; the expected message is the
    // out-of-memory one, without the "Error opening file: " prefix.
    const std::string file = writeFile("huge.kiv", test::ForgedArchiveBytes({0x03, 0x01, 0x01}, std::uint64_t{1} << 50,
                                                                            std::vector<std::uint8_t>(64, 0)));
    TEnergy s;
    std::string error;
    EXPECT_FALSE(s.Load(file, error));
    EXPECT_EQ(error, "not enough memory to open " + file);
    EXPECT_EQ(s.Count(), 0);
}

// A file of 150 bytes that announces a 4 GiB data entry fails at once, without taking memory
// for what it announces: memory follows what really decodes. Measured in a child process, whose
// peak is its own.
TEST_F(EnergyFiles, AnnouncedSizeIsNeverAllocatedOnTrust) {
    // 4 << 30 bytes, 4 GiB, is announced against 20 packed zero bytes.
    const std::string file = writeFile("liar.kiv", test::ForgedArchiveBytes({0x03, 0x01, 0x01}, std::uint64_t{4} << 30,
                                                                            std::vector<std::uint8_t>(20, 0)));
    ASSERT_LT(fs::file_size(file), 200u);
    // The load runs in a forked child, so its peak resident size is measured apart from the test
    // runner's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        TEnergy s;
        std::string error;
        const bool loaded = s.Load(file, error);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // On Linux ru_maxrss counts KiB, so the limit below is 64 MiB; the child exits with 0 only
        // for a failed load with the usual prefix and little growth, and _exit skips the exit
        // handlers it inherited.
        const long grownKiB = after.ru_maxrss - before.ru_maxrss;
        ::_exit(!loaded && error.rfind("Error opening file: ", 0) == 0 && grownKiB < 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A crash or a nonzero status in the child fails the test here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the load succeeded or took memory";
}

// Three checked-in archives: a solid one whose record uses a decimal comma and a Windows-1252 name
// that must come back as UTF-8, one using the filter and backslash names, and one without a data
// entry, which loads as an empty series.
TEST_F(EnergyFiles, ArchivesMadeBySevenZipLoad) {
    std::string error;
    TEnergy solid;  // LZMA2, solid, entries in folders, ini entry first, Windows-1252, CR LF
    ASSERT_TRUE(solid.Load(fixture("lzma2_solid.kiv"), error)) << error;
    ASSERT_EQ(solid.Count(), 3);
    EXPECT_EQ(solid.Energies()[1], 11.25);
    EXPECT_EQ(solid.Times()[2], 45123.50002);
    EXPECT_EQ(solid.Information().NameOfMeasurement, "Messung M\xC3\xBCller");
    EXPECT_EQ(solid.Information().SpecifiedEnergy, 12.5);  // written with a decimal comma
    EXPECT_EQ(solid.Information().Remarks, "a\r\nb");
    EXPECT_EQ(solid.Information().AutoStopCounter, 250);

    TEnergy bcj;  // LZMA with the BCJ filter, Windows folder names, a 33-byte data entry
    ASSERT_TRUE(bcj.Load(fixture("bcj_backslash.kiv"), error)) << error;
    ASSERT_EQ(bcj.Count(), 2);
    EXPECT_EQ(bcj.Energies()[0], 0.125);
    EXPECT_EQ(bcj.Energies()[1], 3.5);
    EXPECT_EQ(bcj.Information().LaserModel, "BCJ");

    TEnergy infoOnly;  // no data entry: an empty series
    ASSERT_TRUE(infoOnly.Load(fixture("no_data_entry.kiv"), error)) << error;
    EXPECT_EQ(infoOnly.Count(), 0);
}

// Runs a command and returns its standard output; empty when it cannot run.
std::string run(const std::string& command) {
    std::string out;
    // When popen fails, the result is the empty string.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        // A nonzero exit status is appended as a marker, so the checks below print it along with
        // the output.
        if (::pclose(p) != 0) out += "\n<exit status not 0>";
    }
    return out;
}

// Varied and constant energies (which the compressor searches differently) both give archives of
// the agreed shape that 7-Zip tests clean and that load back.
TEST_F(EnergyFiles, SavedFilesAreSevenZipArchivesOfTheAgreedShape) {
    // std::system runs the probe through a shell; without 7zz the test is skipped, not failed.
    if (std::system("command -v 7zz >/dev/null 2>&1") != 0) GTEST_SKIP() << "7zz is not installed";
    auto varied = seriesOf(2500);
    auto constant = std::make_unique<TEnergy>();
    // Constant energies with times 1 / 86400000 day, one millisecond, apart.
    for (int i = 0; i < 2500; ++i) constant->AddValue(12.5f, 45123.0 + i / 86400000.0);
    // Both series are saved under the same name, so the second archive overwrites the first.
    for (TEnergy* s : {varied.get(), constant.get()}) {
        std::string error;
        ASSERT_TRUE(s->Save(path("shape.kiv"), error)) << error;
        const std::string test = run("7zz t '" + path("shape.kiv") + "' 2>&1");
        EXPECT_NE(test.find("Everything is Ok"), std::string::npos) << test;
        const std::string list = run("7zz l -slt '" + path("shape.kiv") + "' 2>&1");
        EXPECT_NE(list.find("Solid = -"), std::string::npos) << list;
        // 2500 pulses at 16 bytes each give the 40000 bytes of the data entry; "Solid = -" means
        // the archive is not solid.
        EXPECT_NE(list.find("Path = shape.~tmp\nSize = 40000"), std::string::npos) << list;
        EXPECT_NE(list.find("Path = shape.~ini"), std::string::npos) << list;
        std::istringstream lines(list);
        // Every Method line must start with "Method = LZMA:", and at least two are expected, one
        // per entry.
        int methods = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Method = ", 0) == 0) {
                ++methods;
                EXPECT_EQ(line.substr(0, 14), "Method = LZMA:") << line;
            }
        }
        EXPECT_GE(methods, 2);
        TEnergy back;
        ASSERT_TRUE(back.Load(path("shape.kiv"), error)) << error;
        ASSERT_EQ(back.Count(), 2500);
        EXPECT_TRUE(std::equal(back.Energies().begin(), back.Energies().end(), s->Energies().begin()));
        EXPECT_TRUE(std::equal(back.Times().begin(), back.Times().end(), s->Times().begin()));
    }
}

}  // namespace
}  // namespace ergolux
