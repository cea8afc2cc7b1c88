/*
 * Tests TSystem's folder lookups, its facts about the running program and machine, and its static
 * parsers. Those parsers handle version text, os-release files, Unix times and shared-library file
 * names. Environment variables are changed through ScopedEnv within each test. Some checks compare
 * against the live process, such as /proc/self/exe and the compiled-in file version, while the
 * parsers get hand-made files and fixed inputs.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "support/scoped_env.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using ergolux::TSystem;
using ergolux::test::ScopedEnv;
using ergolux::test::TempFolder;
using ergolux::test::WriteFile;

namespace {

TEST(SystemFolders, FollowTheXdgVariablesAndTheirDefaults) {
    ScopedEnv env;
    // sys is made before the variables are set, so the folders must be read from the environment
    // on each call.
    const TSystem sys;
    env.Set("HOME", "/home/tester");

    // A trailing slash in the variable still gives a single separator before the vendor folder.
    env.Set("XDG_DATA_HOME", "/x/data/");
    env.Set("XDG_CONFIG_HOME", "/x/config");
    env.Set("XDG_CONFIG_DIRS", "/x/etc1:/x/etc2");
    EXPECT_EQ(sys.GetLocalAppDataFolder(), "/x/data/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetRoamingAppDataFolder(), "/x/config/Qor Taviron/Ergolux");
    // Only the first entry of the colon-separated list is used.
    EXPECT_EQ(sys.GetCommonAppDataFolder(), "/x/etc1/Qor Taviron/Ergolux");

    env.Set("XDG_DATA_HOME", nullptr);
    // A relative value is ignored and the default under HOME is used, just as for an unset
    // variable.
    env.Set("XDG_CONFIG_HOME", "relative/is/ignored");
    env.Set("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(sys.GetLocalAppDataFolder(), "/home/tester/.local/share/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetRoamingAppDataFolder(), "/home/tester/.config/Qor Taviron/Ergolux");
    // With no XDG_CONFIG_DIRS, the common folder falls back to /etc/xdg.
    EXPECT_EQ(sys.GetCommonAppDataFolder(), "/etc/xdg/Qor Taviron/Ergolux");
    EXPECT_EQ(sys.GetApplicationTitle(), "Ergolux");
}

TEST(SystemFolders, TempFolderIsCreatedAndAFailureReachesTheCaller) {
    TempFolder tmp;
    ScopedEnv env;
    const TSystem sys;
    env.Set("TMPDIR", tmp.path().c_str());
    // The program's folder is made under TMPDIR and returned.
    EXPECT_EQ(sys.GetTempFolder(), tmp / "Ergolux");
    EXPECT_TRUE(fs::is_directory(tmp / "Ergolux"));

    WriteFile(tmp / "plainfile", "x");
    // A TMPDIR that names a plain file makes creating the folder fail, and the filesystem_error
    // reaches the caller.
    env.Set("TMPDIR", (tmp / "plainfile").c_str());
    EXPECT_THROW(sys.GetTempFolder(), fs::filesystem_error);
}

TEST(SystemFacts, DescribeTheRunningProgramAndMachine) {
    // SystemInfo() returns a shared instance, taken here by reference.
    const TSystem& sys = ergolux::SystemInfo();
    // ExeFolder and ExeFileName together give the path the kernel reports for this executable.
    EXPECT_EQ(sys.ExeFolder() + "/" + sys.ExeFileName(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(sys.ComputerName().empty());
    EXPECT_GT(std::stoll(sys.PhysicalMemoryMB()), 0);
    EXPECT_FALSE(sys.OSName().empty());
    // The compiled-in file version has four numbers; the version text is its first three.
    const std::string fileVersion = ergolux::GetExeFileVersion();
    EXPECT_EQ(std::count(fileVersion.begin(), fileVersion.end(), '.'), 3);
    // The four-part file version is the version plus the build number, so it has three dots in
    // all.
    EXPECT_EQ(fileVersion, sys.GetVersion() + "." + sys.GetBuildNumber());
    EXPECT_EQ(sys.GetVersionText(), sys.GetVersion() + " ergolux");
    // IsWow64 is true exactly when the OS platform and the software platform differ.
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
    // The "stale" starting values show that both outputs are overwritten on every call, with empty
    // text when nothing matches.
    std::string version = "stale", build = "stale";
    EXPECT_EQ(TSystem::ParseVersionText(GetParam().text, version, build), GetParam().matches);
    EXPECT_EQ(version, GetParam().version);
    EXPECT_EQ(build, GetParam().build);
}

// The first three-number group is the version, and a fourth number, or a number after further
// text, is the build. Leading text is skipped, and text without such a group gives false.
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
    // PRETTY_NAME is preferred to NAME, and single or double quotes are stripped; a missing file
    // gives "Linux".
    EXPECT_EQ(TSystem::ReadOsReleaseName(tmp / "a"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(TSystem::ReadOsReleaseName(tmp / "b"), "Alpine Linux");
    EXPECT_EQ(TSystem::ReadOsReleaseName(tmp / "missing"), "Linux");
}

TEST(SystemFacts, UnixTimeBecomesLocalDateTime) {
    ScopedEnv env;
    env.Set("TZ", "UTC");
    // The result counts days since an epoch, with the time as a fraction: time 0 is day 25569.0,
    // and one day plus six hours adds 1.25.
    EXPECT_DOUBLE_EQ(TSystem::UnixTimeToDateTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(TSystem::UnixTimeToDateTime(86400 + 6 * 3600), 25570.25);
    env.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // 2024-07-01 10:00 UTC is 12:00 summer time in Central Europe.
    EXPECT_DOUBLE_EQ(TSystem::UnixTimeToDateTime(1719828000), 45474.5);
}

// The version is the trailing numbers of the file the link chain ends at, libx.so.2.5.1, which
// gives "2.5.1"; a missing file gives empty text.
TEST(SystemFiles, FileVersionTextFollowsTheLibrarysLinks) {
    TempFolder tmp;
    WriteFile(tmp / "libx.so.2.5.1", "");
    fs::create_symlink("libx.so.2.5.1", tmp / "libx.so.2");
    fs::create_symlink("libx.so.2", tmp / "libx.so");
    const TSystem& sys = ergolux::SystemInfo();
    EXPECT_EQ(sys.GetFileVersionText(tmp / "libx.so"), "2.5.1");
    EXPECT_EQ(sys.GetFileVersionText(tmp / "missing.so"), "");
}

}  // namespace
