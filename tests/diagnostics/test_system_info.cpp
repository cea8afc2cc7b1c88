/*
 * Covers the system-information class: folder lookups driven by the XDG and TMPDIR variables,
 * facts about the running program and machine, version parsing, reading os-release, conversion of
 * Unix time to a day count, deleting a tree without following links out of it, and starting a PDF
 * viewer. Environment changes go through ScopedEnv, so each case leaves the variables as it found
 * them. The viewer cases put a recording script alone on PATH and read back the arguments it
 * received.
 */
#include "diagnostics/system_info.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "support/test_files.h"

namespace fs = std::filesystem;
using ergolux::TSystem;
using ergolux::test::ReadFile;
using ergolux::test::TempFolder;
using ergolux::test::WriteFile;

namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    // Restores every variable that Set touched and unsets the ones that were unset before, then
    // calls tzset so that a restored TZ takes effect for later time conversions.
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        tzset();
    }
    void Set(const std::string& name, const char* value) {
        // Only the first Set of a name records the original, so several Sets in one case still
        // restore the value from before the case.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
        // tzset makes the C library read TZ again now; the time-conversion case depends on this.
        tzset();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SystemFolders, FollowTheXdgVariablesAndTheirDefaults) {
    ScopedEnv env;
    // Constructed before the variables change, so the getters must read the environment at each
    // call, not at construction.
    const TSystem sys;
    env.Set("HOME", "/home/tester");

    // A trailing slash in the variable does not double in the result.
    env.Set("XDG_DATA_HOME", "/x/data/");
    env.Set("XDG_CONFIG_HOME", "/x/config");
    // Only the first entry of the colon-separated list is used.
    env.Set("XDG_CONFIG_DIRS", "/x/etc1:/x/etc2");
    EXPECT_EQ(sys.GetLocalAppDataFolder(), "/x/data/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetRoamingAppDataFolder(), "/x/config/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetCommonAppDataFolder(), "/x/etc1/Qor Taviron/Ergolux");

    env.Set("XDG_DATA_HOME", nullptr);
    // A relative value counts as unset, so the default HOME/.config applies.
    env.Set("XDG_CONFIG_HOME", "relative/is/ignored");
    env.Set("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(sys.GetLocalAppDataFolder(), "/home/tester/.local/share/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetRoamingAppDataFolder(), "/home/tester/.config/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetCommonAppDataFolder(), "/etc/xdg/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetApplicationTitle(), "Ergolux");
}

TEST(SystemFolders, TempFolderIsCreatedAndAFailureReachesTheCaller) {
    TempFolder tmp;
    ScopedEnv env;
    const TSystem sys;
    env.Set("TMPDIR", tmp.path().c_str());
    // With TMPDIR set, the temp folder is TMPDIR/Ergolux, and the call creates it.
    EXPECT_EQ(sys.GetTempFolder(), tmp / "Ergolux");
    EXPECT_TRUE(fs::is_directory(tmp / "Ergolux"));

    WriteFile(tmp / "plainfile", "x");
    env.Set("TMPDIR", (tmp / "plainfile").c_str());
    // A plain file sits where the folder must go: the filesystem error reaches the caller as an
    // exception.
    EXPECT_THROW(sys.GetTempFolder(), fs::filesystem_error);
}

TEST(SystemFacts, DescribeTheRunningProgramAndMachine) {
    const TSystem& sys = ergolux::SystemInfo();
    // /proc/self/exe links to the running binary, so the folder and the file name must join to its
    // target.
    EXPECT_EQ(sys.ExeFolder() + "/" + sys.ExeFileName(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(sys.ComputerName().empty());
    EXPECT_GT(std::stoll(sys.PhysicalMemoryMB()), 0);
    EXPECT_FALSE(sys.OSName().empty());
    // The compiled-in file version has four numbers; the version text is its first three.
    const std::string fileVersion = ergolux::GetExeFileVersion();
    // Three dots mean four numbers, e.g. 1.6.7.10000 splits into version 1.6.7 and build 10000.
    EXPECT_EQ(std::count(fileVersion.begin(), fileVersion.end(), '.'), 3);
    EXPECT_EQ(fileVersion, sys.GetVersion() + "." + sys.GetBuildNumber());
    EXPECT_EQ(sys.GetVersionText(), sys.GetVersion() + " ergolux");
    // IsWow64 must be true exactly when the OS and program platforms differ.
    EXPECT_EQ(sys.IsWow64(), sys.GetOSPlatform() != sys.GetSWPlatform());
    // Built today or earlier, not before the project existed.
    EXPECT_GT(sys.GetBuildDateTime(), 45000.0);
}

struct VersionCase {
    const char* text;
    bool matches;
    const char* version;
    const char* build;
};

class VersionPattern : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionPattern, SplitsVersionAndBuildNumber) {
    // Both outputs start as "stale", so each case also checks that they are overwritten, with
    // empty strings where nothing matched.
    std::string version = "stale", build = "stale";
    EXPECT_EQ(TSystem::ParseVersionText(GetParam().text, version, build), GetParam().matches);
    EXPECT_EQ(version, GetParam().version);
    EXPECT_EQ(build, GetParam().build);
}

// The first three dot-separated numbers form the version, wherever they start. The build number is
// a fourth number after a dot, or a later number after text, as "beta 3" gives 3.
INSTANTIATE_TEST_SUITE_P(Cases, VersionPattern,
                         ::testing::Values(VersionCase{"1.6.7.10000", true, "1.6.7", "10000"},
                                           VersionCase{"2.0.1 beta 3", true, "2.0.1", "3"},
                                           VersionCase{"1.3.0", true, "1.3.0", ""},
                                           VersionCase{"release 12.4.9.77", true, "12.4.9", "77"},
                                           VersionCase{"", false, "", ""}, VersionCase{"version one", false, "", ""}));

TEST(SystemFacts, OsNameComesFromOsRelease) {
    TempFolder tmp;
    WriteFile(tmp / "a", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    WriteFile(tmp / "b", "NAME='Alpine Linux'\nID=alpine\n");
    // PRETTY_NAME wins over NAME, and double or single quotes are stripped.
    EXPECT_EQ(TSystem::ReadOsReleaseName(tmp / "a"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(TSystem::ReadOsReleaseName(tmp / "b"), "Alpine Linux");
    // A file that cannot be read gives "Linux".
    EXPECT_EQ(TSystem::ReadOsReleaseName(tmp / "missing"), "Linux");
}

TEST(SystemFacts, UnixTimeBecomesLocalDateTime) {
    ScopedEnv env;
    env.Set("TZ", "UTC");
    // Under UTC, Unix time 0 maps to 25569, the scale's day number for the Unix epoch.
    EXPECT_DOUBLE_EQ(TSystem::UnixTimeToDateTime(0), 25569.0);
    // 86400 + 6 * 3600 seconds are one day and a quarter, so 25569 + 1.25 = 25570.25.
    EXPECT_DOUBLE_EQ(TSystem::UnixTimeToDateTime(86400 + 6 * 3600), 25570.25);
    // The POSIX TZ string means one hour east of UTC in winter and two in summer, switching on the
    // last Sundays of March and October. 1719828000 s is 19905 days plus 10 hours; at UTC+2 that
    // is noon, so 25569 + 19905 + 0.5 = 45474.5.
    env.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-07-01 10:00 UTC is 12:00 summer time in Central Europe.
    EXPECT_DOUBLE_EQ(TSystem::UnixTimeToDateTime(1719828000), 45474.5);
}

TEST(SystemFiles, FileVersionTextFollowsTheLibrarysLinks) {
    TempFolder tmp;
    WriteFile(tmp / "libx.so.2.5.1", "");
    fs::create_symlink("libx.so.2.5.1", tmp / "libx.so.2");
    fs::create_symlink("libx.so.2", tmp / "libx.so");
    const TSystem& sys = ergolux::SystemInfo();
    // The version comes from the name the link chain ends at: libx.so to libx.so.2 to
    // libx.so.2.5.1 gives 2.5.1. A missing file gives an empty string.
    EXPECT_EQ(sys.GetFileVersionText(tmp / "libx.so"), "2.5.1");
    EXPECT_EQ(sys.GetFileVersionText(tmp / "missing.so"), "");
}

// Each case gets a tree with nested files and, beside it, a folder whose file must survive every
// deletion.
class DeletePathTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::string tree = tmp / "tree";
    std::string outside = tmp / "outside";
    void SetUp() override {
        fs::create_directories(tree + "/a/b");
        WriteFile(tree + "/top.txt", "1");
        WriteFile(tree + "/a/b/deep.txt", "2");
        fs::create_directories(outside);
        WriteFile(outside + "/keep.txt", "precious");
    }
};

TEST_F(DeletePathTest, RemovesAWholeTree) {
    EXPECT_TRUE(TSystem::DeletePath(tree));
    EXPECT_FALSE(fs::exists(tree));
    // A path that no longer exists gives false, and so does an empty path.
    EXPECT_FALSE(TSystem::DeletePath(tree));  // nothing left to delete
    EXPECT_FALSE(TSystem::DeletePath(""));
}

TEST_F(DeletePathTest, NeverFollowsALinkOutOfTheTree) {
    // A link inside the tree points at the outside folder; deleting the tree must remove the link
    // itself, not what it points to.
    fs::create_directory_symlink(outside, tree + "/a/link");
    EXPECT_TRUE(TSystem::DeletePath(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "precious");
}

TEST_F(DeletePathTest, ALinkGivenWithTrailingSlashIsRemovedAsALink) {
    fs::create_directory_symlink(outside, tmp / "link");
    // The trailing slash would resolve through the link, yet DeletePath must remove only the link.
    EXPECT_TRUE(TSystem::DeletePath(tmp / "link/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link")));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "precious");
}

// "link/." and "link/.." name the link's target (or its parent), not the link: such a path is
// refused before anything is removed.
TEST_F(DeletePathTest, RefusesAPathEndingInDotOrDotDot) {
    fs::create_directories(outside + "/sub");
    fs::create_directory_symlink(outside + "/sub", tree + "/link");
    // Each spelling, with and without a final slash, must fail and leave both the link and its
    // target in place.
    for (const std::string suffix : {"/.", "/./", "/..", "/../"}) {
        EXPECT_FALSE(TSystem::DeletePath(tree + "/link" + suffix)) << suffix;
        EXPECT_EQ(ReadFile(outside + "/keep.txt"), "precious") << suffix;
        EXPECT_TRUE(fs::is_directory(outside + "/sub")) << suffix;
    }
    EXPECT_TRUE(fs::is_symlink(tree + "/link"));
}

TEST_F(DeletePathTest, RemovesASingleFile) {
    EXPECT_TRUE(TSystem::DeletePath(tree + "/top.txt"));
    EXPECT_FALSE(fs::exists(tree + "/top.txt"));
    EXPECT_TRUE(fs::exists(tree + "/a/b/deep.txt"));
}

// A fake viewer on the PATH records the arguments it was started with, one per line.
class ManualTest : public ::testing::Test {
protected:
    TempFolder tmp;
    ScopedEnv env;
    std::string bin = tmp / "bin";
    std::string record = tmp / "args.txt";
    // The name holds spaces, double quotes and a $( ) substitution: a shell reading it would
    // create a file named pwned.
    std::string manual = tmp / "My Manual \"v2\" $(touch pwned).pdf";

    void SetUp() override {
        fs::create_directories(bin);
        WriteFile(manual, "%PDF-1.4\n");
        // PATH holds only the fake viewer folder, so a viewer lookup finds nothing but the
        // installed scripts.
        env.Set("PATH", bin.c_str());
    }
    void InstallViewer(const std::string& name) {
        const std::string script = bin + "/" + name;
        // The script writes its arguments to a .part file and then renames it, so WaitForRecord
        // never sees a half-written record. mv is called by its full path because PATH holds only
        // bin.
        WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                              ".part'\n/bin/mv '" + record + ".part' '" + record + "'\n");
        // owner_all makes the script executable.
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string WaitForRecord() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The viewer may run after OpenManual returns, so this polls for up to 30 s.
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ReadFile(record);
    }
};

TEST_F(ManualTest, MissingManualGives36) {
    InstallViewer("evince");
    // 36 is the error table's code for "Cannot find manual file."; an empty path gives the same
    // code.
    EXPECT_EQ(ergolux::SystemInfo().OpenManual("", tmp / "ErgoluxManual.pdf"), 36);
    EXPECT_EQ(ergolux::SystemInfo().OpenManual("", ""), 36);
}

TEST_F(ManualTest, NoViewerGives35) {
    // With no viewer on PATH, the result is code 35.
    EXPECT_FALSE(TSystem::IsPdfReaderInstalled());
    EXPECT_EQ(ergolux::SystemInfo().OpenManual("", manual), 35);
}

TEST_F(ManualTest, ViewerGetsFileAndDestinationAsSeparateArguments) {
    InstallViewer("evince");
    EXPECT_TRUE(TSystem::IsPdfReaderInstalled());
    EXPECT_EQ(ergolux::SystemInfo().OpenManual("chapter 3", manual), 0);
    // The destination goes first, as its own --named-dest argument, and the file name follows
    // untouched.
    EXPECT_EQ(WaitForRecord(), "--named-dest=chapter 3\n" + manual + "\n");
    // No pwned file in the working folder shows that the name reached the viewer without a shell
    // interpreting it.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ManualTest, ViewerWithoutDestinationSupportGetsTheFileOnly) {
    InstallViewer("xdg-open");
    EXPECT_EQ(TSystem::OpenPdfAt(manual, "intro"), 0);
    // xdg-open gets the file alone, and the destination is dropped.
    EXPECT_EQ(WaitForRecord(), manual + "\n");
}

}  // namespace
