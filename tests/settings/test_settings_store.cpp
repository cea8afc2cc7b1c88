/*
 * These tests check the settings store against a fixed byte-exact default file, limit handling on
 * load, a save-and-load round trip of each setting, the recent-file list, the keeping of unknown
 * keys, setting aside and logging a corrupt file, migration from older folders, export size and
 * the company logo. A static initializer points the XDG variables at a private root for this
 * process before main runs any test. Each test then works in its own subfolder, named after the
 * test, which is removed before and after it. Expected texts are built with Crlf because saved
 * files use CRLF line ends.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/error_handler.h"
#include "support/test_files.h"

namespace ergolux {
namespace {

namespace fs = std::filesystem;

// Every folder the program would use (the log included) lives below one private root for this
// process; it is removed at exit, after the error handler has closed its log.
struct PrivateXdgRoot {
    // The process id in the name keeps several runs of this test program from sharing one root.
    fs::path root = fs::temp_directory_path() / ("ergolux-settings-" + std::to_string(::getpid()));
    PrivateXdgRoot() {
        // Clears leftovers from an earlier process that had the same id, before the variables
        // point into the root.
        fs::remove_all(root);
        ::setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "xdg-config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root / "xdg-common").c_str(), 1);
    }
    ~PrivateXdgRoot() {
        std::error_code ec;
        // The error_code overload does not throw, which matters because this runs during static
        // destruction at exit.
        fs::remove_all(root, ec);
    }
};
// A function-local static, so the root is built on the first call and destroyed once at exit.
const PrivateXdgRoot& XdgRoot() {
    static const PrivateXdgRoot root;
    return root;
}
// Calling XdgRoot while this file's globals are initialized sets the environment before main runs
// any test; the bool itself is never read.
[[maybe_unused]] const bool kXdgSet = (XdgRoot(), true);

using test::ReadFile;
using test::WriteFile;

// Puts a CR before each LF, so "a\nb\n" becomes "a\r\nb\r\n"; a "\r\n" already in the input would
// become "\r\r\n", so callers pass bare LF text.
std::string Crlf(const std::string& lines) {
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The exact bytes Save must write when every setting has its default. Section order, key spelling
// and blank lines are all compared byte for byte. The text ends with a blank line, which the
// recent-files test cuts off again.
const std::string kDefaultFile = Crlf(
    "[View]\n"
    "Chart Mode=1\n"
    "Chart Mode Width=850\n"
    "Chart Mode Height=700\n"
    "Window Top=10\n"
    "Window Left=10\n"
    "Maximized=0\n"
    "TreePanelHeight=140\n"
    "PropertyWindowHeight=460\n"
    "PropertyWindowWidth=430\n"
    "\n"
    "[General]\n"
    "NumberOfAvgValues=3\n"
    "AutoSaveInterval=10\n"
    "OpenSaveDialogOnFinish=1\n"
    "EnergyTolerance=10\n"
    "EnergyToleranceAtLeast=0\n"
    "Filename Template=_<yy><mm><dd>\n"
    "OpenFromFolderFolder=\n"
    "LastUsedPattern=\n"
    "\n"
    "[Chart]\n"
    "Time Based Scaling=1\n"
    "Average Range=100\n"
    "StdDev Average Range=100\n"
    "ShowLegend=0\n"
    "\n"
    "[Predefined Cursors]\n"
    "Start 1=100\nStart 2=300\nStart 3=500\nStart 4=700\nStart 5=900\nStart 6=1100\n"
    "End 1=200\nEnd 2=400\nEnd 3=600\nEnd 4=800\nEnd 5=1000\nEnd 6=1200\n"
    "\n"
    "[Chart Export]\n"
    "Quality=100\n"
    "\n"
    "[MeasurementInfo]\n"
    "NameOfMeasurement=\n"
    "LaserModel=\n"
    "LaserSerialNumber=\n"
    "SpecifiedEnergy=0\n"
    "SpecifiedDeviation=0\n"
    "Engineer=\n"
    "Remarks=\n"
    "UsedKivSerialNumber=\n"
    "UsedScalingFactor=0\n"
    "LeftCursorPosition=0\n"
    "RightCursorPosition=0\n"
    "AutoStop Counter=1000\n"
    "AutoStop Mode=0\n"
    "AutoCursor=1\n"
    "\n"
    "[Analog Display]\n"
    "AutoScale=1\n"
    "MinValue=0\n"
    "MaxValue=250\n"
    "NumberofMainTicks=10\n"
    "\n");

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name picks its subfolder, so files left by one test cannot change the
        // outcome of another.
        root_ = XdgRoot().root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        // Three separate folders stand for the local, roaming and common places the store reads
        // and migrates from.
        folders_.dataFolder = (root_ / "local" / "Qor Taviron" / "Ergolux").string();
        folders_.roamingFolder = (root_ / "roaming" / "Qor Taviron" / "Ergolux").string();
        folders_.commonFolder = (root_ / "common" / "Qor Taviron" / "Ergolux").string();
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path SettingsFile() const { return fs::path(folders_.dataFolder) / "kivSettings.ini"; }
    fs::path LogoFile() const { return fs::path(folders_.dataFolder) / "CompanyLogo.bmp"; }
    // Sorted so the comparison does not depend on directory order; directory_iterator throws if
    // the data folder does not exist.
    std::vector<std::string> DataFolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folders_.dataFolder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    TSettingsFolders folders_;
};

TEST_F(SettingsStoreTest, NoFileAnywhereGivesDefaultsAndWritesTheCompleteFile) {
    // With no file anywhere, Load must still create the data folder, as checked below.
    TSettingsStore store(folders_);
    store.Load();
    EXPECT_TRUE(store.ChartMode);
    EXPECT_EQ(store.ChartModeWidth, 850);
    EXPECT_EQ(store.AverageCountIndex, 3);
    EXPECT_EQ(store.FilenameTemplate, "_<yy><mm><dd>");
    EXPECT_EQ(store.StdDevAverageRange(), 100);
    // Index 5 is the sixth cursor, "End 6=1200" in the default text.
    EXPECT_EQ(store.PredefinedCursorEnd[5], 1200);
    EXPECT_EQ(store.DefaultInformation.AutoStopCounter, 1000);
    EXPECT_TRUE(store.DefaultInformation.AutoCursor);
    EXPECT_TRUE(store.DefaultInformation.NameOfMeasurement.empty());
    EXPECT_TRUE(store.CompanyLogo().empty());
    EXPECT_TRUE(fs::is_directory(folders_.dataFolder));

    std::string error;
    ASSERT_TRUE(store.Save(&error)) << error;
    EXPECT_EQ(ReadFile(SettingsFile()), kDefaultFile);
    // Save must leave no helper or temporary file beside the settings file.
    EXPECT_EQ(DataFolderEntries(), std::vector<std::string>{"kivSettings.ini"});  // nothing left beside it
}

TEST_F(SettingsStoreTest, LimitsApplyOnLoading) {
    // Each value lies outside the range the store accepts.
    WriteFile(SettingsFile(), Crlf("[View]\nTreePanelHeight=20\nPropertyWindowHeight=100\nPropertyWindowWidth=200\n"
                                   "[General]\nNumberOfAvgValues=7\nEnergyTolerance=250\n[Chart]\nStdDev Average Range=1\n"));
    TSettingsStore store(folders_);
    store.Load();
    // Too small heights and widths come back as their defaults, e.g. TreePanelHeight 20 reads as
    // 140.
    EXPECT_EQ(store.TreePanelHeight, 140);
    EXPECT_EQ(store.PropertyWindowHeight, 460);
    EXPECT_EQ(store.PropertyWindowWidth, 430);
    EXPECT_EQ(store.AverageCountIndex, 3);
    // 250 becomes 100, not the default 10, so tolerance is capped at 100; StdDev range 1 is raised
    // to 2.
    EXPECT_EQ(store.EnergyTolerance, 100.0);
    EXPECT_EQ(store.StdDevAverageRange(), 2);
    ASSERT_TRUE(store.Save());
    // The saved value is the limited one, not the one that was read.
    EXPECT_NE(ReadFile(SettingsFile()).find("StdDev Average Range=2\r\n"), std::string::npos);

    store.SetStdDevAverageRange(-5);
    // The setter keeps the same lower limit, so -5 leaves 2.
    EXPECT_EQ(store.StdDevAverageRange(), 2);
}

TEST_F(SettingsStoreTest, UnreadableValuesKeepTheirDefaults) {
    // Values that do not parse as whole numbers keep their defaults. They do not make the file
    // count as corrupt, as the last check shows.
    WriteFile(SettingsFile(), Crlf("[View]\nChart Mode=0\nMaximized=5\nChart Mode Width=wide\n"
                                   "[Chart Export]\nQuality=1.5\n[MeasurementInfo]\nAutoStop Counter=x\n"));
    TSettingsStore store(folders_);
    store.Load();
    EXPECT_FALSE(store.ChartMode);
    EXPECT_TRUE(store.Maximized);  // any integer other than 0
    EXPECT_EQ(store.ChartModeWidth, 850);
    EXPECT_EQ(store.ExportQuality, 100);
    EXPECT_EQ(store.DefaultInformation.AutoStopCounter, 1000);
    EXPECT_TRUE(store.CorruptFileKeptAs().empty());
}

// Every field is changed from its default, including a negative window position, a fractional
// tolerance, paths with spaces and a remark that holds CRLF inside a line-based file.
TEST_F(SettingsStoreTest, EverySettingSurvivesSaveAndLoad) {
    TSettingsStore first(folders_);
    first.Load();
    first.ChartMode = false;
    first.ChartModeWidth = 1201;
    first.ChartModeHeight = 901;
    first.WindowTop = -20;
    first.WindowLeft = 33;
    first.Maximized = true;
    first.TreePanelHeight = 222;
    first.PropertyWindowHeight = 555;
    first.PropertyWindowWidth = 444;
    first.AverageCountIndex = 1;
    first.AutoSaveInterval = 3;
    first.OpenSaveDialogOnFinish = false;
    first.EnergyTolerance = 2.5;
    first.EnergyToleranceAtLeast = true;
    first.FilenameTemplate = "<name> <yy>";
    first.OpenFromFolderFolder = "/data/run 1";
    first.LastUsedPattern = "*.kiv";
    first.TimeBasedScaling = false;
    first.AverageRange = 17;
    first.SetStdDevAverageRange(19);
    first.ShowLegend = true;
    first.PredefinedCursorStart = {1, 2, 3, 4, 5, 6};
    first.PredefinedCursorEnd = {11, 12, 13, 14, 15, 16};
    first.ExportQuality = 75;
    first.DefaultInformation.Engineer = "Kim";
    first.DefaultInformation.Remarks = "line 1\r\nline 2";
    first.DefaultInformation.SpecifiedEnergy = 12.5;
    first.AnalogAutoScale = false;
    first.AnalogMinValue = 5;
    first.AnalogMaxValue = 50;
    first.AnalogNumberOfMainTicks = 6;
    ASSERT_TRUE(first.Save());

    TSettingsStore second(folders_);
    second.Load();
    EXPECT_FALSE(second.ChartMode);
    EXPECT_EQ(second.ChartModeWidth, 1201);
    EXPECT_EQ(second.ChartModeHeight, 901);
    EXPECT_EQ(second.WindowTop, -20);
    EXPECT_EQ(second.WindowLeft, 33);
    EXPECT_TRUE(second.Maximized);
    EXPECT_EQ(second.TreePanelHeight, 222);
    EXPECT_EQ(second.PropertyWindowHeight, 555);
    EXPECT_EQ(second.PropertyWindowWidth, 444);
    EXPECT_EQ(second.AverageCountIndex, 1);
    EXPECT_EQ(second.AutoSaveInterval, 3);
    EXPECT_FALSE(second.OpenSaveDialogOnFinish);
    EXPECT_EQ(second.EnergyTolerance, 2.5);
    // The saved EnergyToleranceAtLeast flag comes back through Tolerance() as the AtLeast mode.
    EXPECT_EQ(second.Tolerance().mode, TToleranceMode::AtLeast);
    EXPECT_EQ(second.FilenameTemplate, "<name> <yy>");
    EXPECT_EQ(second.OpenFromFolderFolder, "/data/run 1");
    EXPECT_EQ(second.LastUsedPattern, "*.kiv");
    EXPECT_FALSE(second.TimeBasedScaling);
    EXPECT_EQ(second.AverageRange, 17);
    EXPECT_EQ(second.StdDevAverageRange(), 19);
    EXPECT_TRUE(second.ShowLegend);
    EXPECT_EQ(second.PredefinedCursorStart, (std::array<std::int32_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(second.PredefinedCursorEnd, (std::array<std::int32_t, 6>{11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(second.ExportQuality, 75);
    EXPECT_EQ(second.DefaultInformation.Engineer, "Kim");
    EXPECT_EQ(second.DefaultInformation.Remarks, "line 1\r\nline 2");
    EXPECT_EQ(second.DefaultInformation.SpecifiedEnergy, 12.5);
    EXPECT_FALSE(second.AnalogAutoScale);
    EXPECT_EQ(second.AnalogMinValue, 5);
    EXPECT_EQ(second.AnalogMaxValue, 50);
    EXPECT_EQ(second.AnalogNumberOfMainTicks, 6);
}

// The recent files are a section of their own, written after everything else the store knows,
// only as far as the list goes; the rest of the file stays as it was.
TEST_F(SettingsStoreTest, RecentFilesAreTheirOwnSectionNewestFirstAtMostTen) {
    // File2 is missing and File4 repeats File1's path, so loading must skip the gap and the
    // duplicate.
    WriteFile(SettingsFile(), Crlf("[Recent Files]\nFile1=/m/b.kiv\nFile3=/m/a.kiv\nFile4=/m/b.kiv\n"
                                   "[Future]\nFlag=7\n"));
    TSettingsStore store(folders_);
    store.Load();
    // The gap and the repeat close up.
    EXPECT_EQ(store.RecentFiles[0], "/m/b.kiv");
    EXPECT_EQ(store.RecentFiles[1], "/m/a.kiv");
    EXPECT_EQ(store.RecentFiles[2], "");

    // Eleven new entries fill the ten slots as run11 down to run2; re-adding run5 gives run5,
    // run11, run10 ... run6, run4, run3, run2.
    for (int i = 1; i <= 11; ++i) store.AddRecentFile("/m/run" + std::to_string(i) + ".kiv");
    store.AddRecentFile("/m/run5.kiv");  // again: moves to the front
    EXPECT_EQ(store.RecentFiles[0], "/m/run5.kiv");
    EXPECT_EQ(store.RecentFiles[1], "/m/run11.kiv");
    EXPECT_EQ(store.RecentFiles[9], "/m/run2.kiv");  // run1 and the loaded ones dropped out
    // Removing run11 shifts the rest up by one, so the last slot empties.
    store.RemoveRecentFile("/m/run11.kiv");
    EXPECT_EQ(store.RecentFiles[1], "/m/run10.kiv");
    EXPECT_EQ(store.RecentFiles[9], "");
    ASSERT_TRUE(store.Save());

    const std::string text = ReadFile(SettingsFile());
    // The default text without its final CRLF must start the file, with the recent section joined
    // directly after the last known section.
    EXPECT_EQ(text.find(kDefaultFile.substr(0, kDefaultFile.size() - 2)), 0u);  // all else as before
    EXPECT_NE(text.find(Crlf("NumberofMainTicks=10\n\n[Recent Files]\nFile1=/m/run5.kiv\nFile2=/m/run10.kiv\n")),
              std::string::npos);
    // The unknown [Future] section follows the recent files, and File10 is absent because slot ten
    // is empty.
    EXPECT_NE(text.find(Crlf("File9=/m/run2.kiv\n\n[Future]\nFlag=7\n")), std::string::npos) << text;
    EXPECT_EQ(text.find("File10="), std::string::npos);

    TSettingsStore second(folders_);
    second.Load();
    EXPECT_EQ(second.RecentFiles, store.RecentFiles);

    // A shorter list leaves no entries of the longer one behind.
    second.RecentFiles = {};
    // The old list had nine entries; after this save only File1 may remain.
    second.AddRecentFile("/m/only.kiv");
    ASSERT_TRUE(second.Save());
    EXPECT_NE(ReadFile(SettingsFile()).find(Crlf("[Recent Files]\nFile1=/m/only.kiv\n\n[Future]")), std::string::npos);
}

TEST_F(SettingsStoreTest, KeysThisVersionDoesNotKnowAreKeptAfterTheKnownOnes) {
    // The unknown section stands first and an unknown key sits inside a known section.
    WriteFile(SettingsFile(), Crlf("[Future]\nFlag=7\n[View]\nChart Mode=0\nNew Key=a b\n"));
    TSettingsStore store(folders_);
    store.Load();
    ASSERT_TRUE(store.Save());
    const std::string text = ReadFile(SettingsFile());
    // Known sections move to the front, in the store's own order.
    EXPECT_EQ(text.find(Crlf("[View]\nChart Mode=0\n")), 0u);
    // An unknown key keeps its section and follows that section's known keys.
    EXPECT_NE(text.find(Crlf("PropertyWindowWidth=430\nNew Key=a b\n\n[General]")), std::string::npos);
    // Unknown sections come after every known section.
    EXPECT_NE(text.find(Crlf("NumberofMainTicks=10\n\n[Future]\nFlag=7\n\n")), std::string::npos);
}

// A settings file that is no ini text gives the defaults; the file is kept aside, byte for byte,
// under a telling name, the loss is logged, and saving writes a fresh file beside it.
TEST_F(SettingsStoreTest, CorruptFileIsKeptAsideAndLogged) {
    // The length is given explicitly so the embedded NUL bytes stay in the string. The bytes
    // include ini-like text whose value must not be applied.
    const std::string garbage(
        "\x7F"
        "ELF\0\0\x01[View]\nChart Mode=0\n",
        24);
    WriteFile(SettingsFile(), garbage);
    TSettingsStore store(folders_);
    store.Load();
    EXPECT_TRUE(store.ChartMode);  // the default, not what the garbage holds
    const std::string kept = store.CorruptFileKeptAs();
    ASSERT_FALSE(kept.empty());
    // rfind with position 0 is a prefix test: the kept name must start with
    // "kivSettings.ini.corrupt-".
    EXPECT_EQ(fs::path(kept).filename().string().rfind("kivSettings.ini.corrupt-", 0), 0u) << kept;
    EXPECT_EQ(ReadFile(kept), garbage);
    // The corrupt file is moved aside, not copied.
    EXPECT_FALSE(fs::exists(SettingsFile()));

    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFile(SettingsFile()), kDefaultFile);
    EXPECT_EQ(ReadFile(kept), garbage);

    // Flushed first so the log file holds the entry before it is read.
    ErrorHandler().Flush();
    const std::string log = ReadFile(ErrorHandler().GetLogFileName());
    EXPECT_NE(log.find("TSettingsStore"), std::string::npos) << log;
    EXPECT_NE(log.find(kept), std::string::npos) << log;
}

TEST_F(SettingsStoreTest, TextThatIsNoIniIsCorruptButLegacyEncodingsAreNot) {
    struct Case {
        const char* text;
        bool corrupt;
    };
    // The first four are accepted: CRLF, a byte-order mark with LF, comments and blank lines, and
    // a byte that is not UTF-8. The last two count as corrupt: a key before any section and a line
    // with no '='.
    const Case cases[] = {
        {"[View]\r\nChart Mode=0\r\n", false},
        {"\xEF\xBB\xBF[View]\nChart Mode=0\n", false},  // byte-order mark, LF line ends
        {"; comment\n\n[View]\nChart Mode=0\n", false},
        {"[MeasurementInfo]\r\nEngineer=J\xFCrgen\r\n[View]\r\nChart Mode=0\r\n", false},  // Windows-1252
        {"Chart Mode=0\n[View]\n", true},  // a value outside any section
        {"[View]\nChart Mode=0\nthis is no ini line\n", true},
    };
    for (const auto& c : cases) {
        // Removing the folder each time keeps a file set aside by an earlier case from affecting
        // the next one.
        fs::remove_all(folders_.dataFolder);
        WriteFile(SettingsFile(), c.text);
        TSettingsStore store(folders_);
        store.Load();
        EXPECT_EQ(!store.CorruptFileKeptAs().empty(), c.corrupt) << c.text;
        if (!c.corrupt) {
            EXPECT_FALSE(store.ChartMode) << c.text;
        }
    }
}

TEST_F(SettingsStoreTest, MigratesTheFirstOldFileThatExists) {
    const fs::path roamingParent = root_ / "roaming" / "Qor Taviron";
    const fs::path commonParent = root_ / "common" / "Qor Taviron";
    // The order of this list is the order in which the store looks for an old file.
    const std::vector<fs::path> candidates = {
        roamingParent / "kivSettings.ini", roamingParent / "Ergolux" / "kivSettings.ini",
        commonParent / "kivSettings.ini", commonParent / "Ergolux" / "kivSettings.ini"};
    for (std::size_t only = 0; only < candidates.size(); ++only) {
        // The settings file migrated in the previous round is removed too, because an existing
        // settings file blocks migration.
        fs::remove_all(root_);
        // Quality 150 gives a size different from the default, proving the old file's contents
        // were loaded.
        WriteFile(candidates[only], "[Chart Export]\r\nQuality=150\r\n");
        TSettingsStore store(folders_);
        store.Load();
        EXPECT_EQ(store.GetExportSize(), std::make_pair(1536, 1152)) << candidates[only];
        EXPECT_FALSE(fs::exists(candidates[only])) << candidates[only];
        // The migrated file keeps the old bytes exactly, not a rewritten version.
        EXPECT_EQ(ReadFile(SettingsFile()), "[Chart Export]\r\nQuality=150\r\n");
    }

    // The earlier candidate wins; the later one stays where it is.
    fs::remove_all(root_);
    // Two candidates exist; the one earlier in the list is the one moved.
    WriteFile(candidates[1], "[Chart Export]\r\nQuality=50\r\n");
    WriteFile(candidates[2], "[Chart Export]\r\nQuality=150\r\n");
    TSettingsStore store(folders_);
    store.Load();
    EXPECT_EQ(store.ExportQuality, 50);
    EXPECT_FALSE(fs::exists(candidates[1]));
    EXPECT_TRUE(fs::exists(candidates[2]));

    // An existing settings file is never replaced by an old one.
    WriteFile(candidates[3], "[Chart Export]\r\nQuality=10\r\n");
    TSettingsStore again(folders_);
    again.Load();
    EXPECT_EQ(again.ExportQuality, 50);
    EXPECT_TRUE(fs::exists(candidates[3]));
}

// When the roaming folder is the data folder, the old place is the new one: the file must stay.
TEST_F(SettingsStoreTest, MigrationNeverDeletesTheFileItWouldMove) {
    // The data folder is the roaming folder, so the second candidate path is the settings file
    // itself.
    folders_.dataFolder = (root_ / "roaming" / "Qor Taviron" / "Ergolux").string();
    TSettingsStore store(folders_);
    WriteFile(SettingsFile(), "[Chart Export]\r\nQuality=60\r\n");
    // Called directly, without Load, to test migration alone.
    store.MigrateSettings();
    EXPECT_EQ(ReadFile(SettingsFile()), "[Chart Export]\r\nQuality=60\r\n");
}

TEST_F(SettingsStoreTest, ExportSizeFollowsQuality) {
    TSettingsStore store(folders_);
    const struct {
        int quality, width, height;
    } cases[] = {{100, 1024, 768}, {50, 512, 384}, {150, 1536, 1152}, {33, 338, 253}, {1, 10, 8}};
    for (const auto& c : cases) {
        store.ExportQuality = c.quality;
        EXPECT_EQ(store.GetExportSize(), std::make_pair(c.width, c.height)) << c.quality;
    }
}

TEST_F(SettingsStoreTest, CompanyLogoIsLoadedWrittenAndDeleted) {
    // The length is given explicitly so the embedded NUL byte stays in the string.
    const std::string bmp("BM\x01\x02\0\0\xFF", 7);
    WriteFile(LogoFile(), bmp);
    TSettingsStore store(folders_);
    store.Load();
    ASSERT_EQ(store.CompanyLogo().size(), bmp.size());
    EXPECT_EQ(std::memcmp(store.CompanyLogo().data(), bmp.data(), bmp.size()), 0);

    ASSERT_TRUE(store.Save());
    // Saving an unchanged logo rewrites its bytes unchanged.
    EXPECT_EQ(ReadFile(LogoFile()), bmp);  // kept as it is

    // An empty logo deletes the file on Save.
    store.SetCompanyLogo({});
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(fs::exists(LogoFile()));

    store.SetCompanyLogo({std::byte{'B'}, std::byte{'M'}});
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(ReadFile(LogoFile()), "BM");
}

// A logo that exists but could not be loaded is not "empty": saving must leave it alone.
TEST_F(SettingsStoreTest, LogoThatCouldNotBeLoadedIsNotDeleted) {
    // A folder at the logo's path makes reading it fail without depending on file permissions.
    fs::create_directories(LogoFile());  // unreadable as a file, whoever runs the test
    TSettingsStore store(folders_);
    store.Load();
    EXPECT_TRUE(store.CompanyLogo().empty());
    // Save still succeeds and leaves the path alone, because the logo counts as not loaded rather
    // than empty.
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(fs::exists(LogoFile()));
}

}  // namespace
}  // namespace ergolux
