/*
 * Tests TShellServices on real temporary folders. DeletePath must remove files and trees without
 * following symbolic links out of them. The manual is opened through whichever viewer is found on
 * PATH. The manual tests install a shell-script viewer in a private bin folder, and it writes each
 * argument it receives to a record file. This lets the exact argument list be compared, and any
 * shell interpretation of the file name would be noticed.
 */
#include "platform/shell_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/scoped_env.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using ergolux::TShellServices;
using ergolux::test::ReadFile;
using ergolux::test::ScopedEnv;
using ergolux::test::TempFolder;
using ergolux::test::WriteFile;

namespace {

class DeletePathTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::string tree = tmp / "tree";
    std::string outside = tmp / "outside";
    // outside sits beside tree and must survive every delete.
    void SetUp() override {
        fs::create_directories(tree + "/a/b");
        WriteFile(tree + "/top.txt", "1");
        WriteFile(tree + "/a/b/deep.txt", "2");
        fs::create_directories(outside);
        WriteFile(outside + "/keep.txt", "precious");
    }
};

TEST_F(DeletePathTest, RemovesAWholeTree) {
    // DeletePath gives true when something was removed; a path that no longer exists, or an empty
    // one, gives false.
    EXPECT_TRUE(TShellServices::DeletePath(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_FALSE(TShellServices::DeletePath(tree));  // nothing left to delete
    EXPECT_FALSE(TShellServices::DeletePath(""));
}

TEST_F(DeletePathTest, NeverFollowsALinkOutOfTheTree) {
    // The link inside the tree is removed as a link, and keep.txt on its far side is read back
    // afterwards.
    fs::create_directory_symlink(outside, tree + "/a/link");
    EXPECT_TRUE(TShellServices::DeletePath(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "precious");
}

TEST_F(DeletePathTest, ALinkGivenWithTrailingSlashIsRemovedAsALink) {
    fs::create_directory_symlink(outside, tmp / "link");
    // Even with the trailing slash, only the link itself goes and its target folder is untouched.
    EXPECT_TRUE(TShellServices::DeletePath(tmp / "link/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link")));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "precious");
}

// "link/." and "link/.." name the link's target (or its parent), not the link: such a path is
// refused before anything is removed.
TEST_F(DeletePathTest, RefusesAPathEndingInDotOrDotDot) {
    fs::create_directories(outside + "/sub");
    fs::create_directory_symlink(outside + "/sub", tree + "/link");
    // Each suffix names the target or its parent through the link; all four are refused, and the
    // link is still there after the loop.
    for (const std::string suffix : {"/.", "/./", "/..", "/../"}) {
        EXPECT_FALSE(TShellServices::DeletePath(tree + "/link" + suffix)) << suffix;
        EXPECT_EQ(ReadFile(outside + "/keep.txt"), "precious") << suffix;
        EXPECT_TRUE(fs::is_directory(outside + "/sub")) << suffix;
    }
    EXPECT_TRUE(fs::is_symlink(tree + "/link"));
}

TEST_F(DeletePathTest, RemovesASingleFile) {
    EXPECT_TRUE(TShellServices::DeletePath(tree + "/top.txt"));
    EXPECT_FALSE(fs::exists(tree + "/top.txt"));
    // Removing one file leaves the rest of the tree in place.
    EXPECT_TRUE(fs::exists(tree + "/a/b/deep.txt"));
}

// A fake viewer on the PATH records the arguments it was started with, one per line.
class ManualTest : public ::testing::Test {
protected:
    TempFolder tmp;
    ScopedEnv env;
    std::string bin = tmp / "bin";
    std::string record = tmp / "args.txt";
    // The name holds quotes, blanks and a $( ); if any step passed it through a shell, a file
    // named pwned would appear.
    std::string manual = tmp / "My Manual \"v2\" $(touch pwned).pdf";

    void SetUp() override {
        fs::create_directories(bin);
        WriteFile(manual, "%PDF-1.4\n");
        // PATH holds only the private bin folder, so only a viewer installed by the test can be
        // found.
        env.Set("PATH", bin.c_str());
    }
    void InstallViewer(const std::string& name) {
        const std::string script = bin + "/" + name;
        // Writing to .part and then renaming makes the record appear complete in one step, so
        // WaitForRecord never reads half of it.
        WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                              ".part'\n/bin/mv '" + record + ".part' '" + record + "'\n");
        // owner_all includes the execute bit the script needs to run.
        fs::permissions(script, fs::perms::owner_all);
    }
    std::string WaitForRecord() {
        // Polls every 20 ms for up to 30 seconds, since the viewer may write the record after
        // OpenManual has returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ReadFile(record);
    }
};

TEST_F(ManualTest, MissingManualGives36) {
    InstallViewer("evince");
    // 36 for a manual that does not exist or for an empty path, even with a viewer present.
    EXPECT_EQ(TShellServices::OpenManual("", tmp / "ErgoluxManual.pdf"), 36);
    EXPECT_EQ(TShellServices::OpenManual("", ""), 36);
}

TEST_F(ManualTest, NoViewerGives35) {
    // With no viewer script installed, no reader is found and opening gives 35.
    EXPECT_FALSE(TShellServices::IsPdfReaderInstalled());
    EXPECT_EQ(TShellServices::OpenManual("", manual), 35);
}

TEST_F(ManualTest, ViewerGetsFileAndDestinationAsSeparateArguments) {
    InstallViewer("evince");
    EXPECT_TRUE(TShellServices::IsPdfReaderInstalled());
    EXPECT_EQ(TShellServices::OpenManual("chapter 3", manual), 0);
    // The destination comes first as a single --named-dest= argument with its blank kept, and the
    // file name arrives whole as the second argument.
    EXPECT_EQ(WaitForRecord(), "--named-dest=chapter 3\n" + manual + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(ManualTest, ViewerWithoutDestinationSupportGetsTheFileOnly) {
    InstallViewer("xdg-open");
    // Under this viewer name the destination is dropped and only the file is passed.
    EXPECT_EQ(TShellServices::OpenPdfAt(manual, "intro"), 0);
    EXPECT_EQ(WaitForRecord(), manual + "\n");
}

}  // namespace
