/*
 * Tests TFileSearch's name masks, its recursive collection of matching files under a folder, and
 * its ordering of paths. A fixture builds a real tree with nested matches and near misses. It also
 * holds a folder whose name matches, a link looping back up, a link to a folder outside, and a
 * link to a file. Collect returns the files in its result and reports each subfolder it enters to
 * a callback that can stop the walk.
 */
#include "platform/file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using ergolux::TFileSearch;
using ergolux::test::TempFolder;
using ergolux::test::WriteFile;

// Matching covers the whole name, so "run.kiv.bak" fails because the mask ends in ".kiv". Brackets
// and backslashes are plain characters, and "***.kiv" acts like "*.kiv", so it matches ".kiv".
TEST(FileSearchTest, MasksKnowOnlyStarAndQuestionMarkAndIgnoreCase) {
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*run*.kiv", "run.kiv", true},      {"*run*.kiv", "Warm-RUN 2.KIV", true},
        {"*run*.kiv", "run.kiv.bak", false}, {"*run*.kiv", "rn.kiv", false},
        {"*r?n*.kiv", "ran.kiv", true},      {"*[1]*.kiv", "shot[1].kiv", true},  // brackets are characters, not a set
        {"*[1]*.kiv", "shot1.kiv", false},   {"*a\\b*.kiv", "a\\b.kiv", true},
        {"***.kiv", ".kiv", true},
    };
    for (const Case& c : cases) EXPECT_EQ(TFileSearch::Matches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

class FolderTreeTest : public ::testing::Test {
protected:
    TempFolder tmp{"ergolux-search"};
    // Every fixture path lies under a temporary folder made for each test.
    std::string root = tmp / "root";

    void SetUp() override {
        WriteFile(root + "/Run1.kiv", "x");
        WriteFile(root + "/notes.txt", "x");
        WriteFile(root + "/a/run2.kiv", "x");
        WriteFile(root + "/a/b/c/deep-run.KIV", "x");
        WriteFile(root + "/a/run2.kiv.old", "x");
        WriteFile(root + "/z/other.kiv", "x");
        // Its name matches the mask, but as a folder it is only visited, never listed.
        fs::create_directories(root + "/a/run-folder.kiv");  // a folder is not a file to open
        // A loop (a link back up the tree) and a link far away: neither is entered.
        fs::create_directory_symlink("..", root + "/a/b/up");
        WriteFile(tmp / "elsewhere/far-run.kiv", "x");
        fs::create_directory_symlink(tmp / "elsewhere", root + "/z/away");
        // A link to a file is a file.
        fs::create_symlink(tmp / "elsewhere/far-run.kiv", root + "/z/linked-run.kiv");
    }

    std::vector<std::string> Relative(std::vector<std::string> files) const {
        // lexically_relative works on the text only, so a linked file keeps its link path.
        for (std::string& f : files) f = fs::path(f).lexically_relative(root).string();  // links stay links
        return files;
    }
};

TEST_F(FolderTreeTest, FindsMatchingFilesInEverySubfolderWithoutFollowingFolderLinks) {
    std::vector<std::string> visited;
    // The callback gets each subfolder's path, and returning true continues the walk; the root
    // itself is not reported.
    TFileSearch::Result r = TFileSearch::Collect(root, "*run*.kiv", [&](const std::string& folder) {
        visited.push_back(fs::path(folder).lexically_relative(root).string());
        return true;
    });
    EXPECT_FALSE(r.cancelled);
    TFileSearch::SortPaths(r.files);
    // Sorted by full path with case ignored, so "a/..." comes before "Run1.kiv" because a sorts
    // before r.
    EXPECT_EQ(Relative(r.files),
              (std::vector<std::string>{"a/b/c/deep-run.KIV", "a/run2.kiv", "Run1.kiv", "z/linked-run.kiv"}));
    // The visit order is not fixed, so it is sorted before comparing.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "a/b", "a/b/c", "a/run-folder.kiv", "z"}));
}

TEST_F(FolderTreeTest, TheVisitCanStopTheSearch) {
    int folders = 0;
    const TFileSearch::Result r =
        TFileSearch::Collect(root, "*.kiv", [&](const std::string&) { return ++folders < 2; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(folders, 2);
    // What the root itself holds was found before the first subfolder.
    EXPECT_NE(std::find(r.files.begin(), r.files.end(), root + "/Run1.kiv"), r.files.end());
}

TEST_F(FolderTreeTest, AMissingFolderGivesNothing) {
    // Collect is called without a callback; a folder that does not exist is neither an error nor a
    // cancel.
    const TFileSearch::Result r = TFileSearch::Collect(tmp / "missing", "*.kiv");
    EXPECT_TRUE(r.files.empty());
    EXPECT_FALSE(r.cancelled);
}

TEST(FileSearchSortTest, PathsSortIgnoringCaseThenByCase) {
    std::vector<std::string> paths = {"/d/b.kiv", "/D/a.kiv", "/d/A.kiv", "/c/z.kiv"};
    TFileSearch::SortPaths(paths);
    // "/D/a.kiv" and "/d/A.kiv" are equal when case is ignored; the tie is then broken by byte
    // value, and upper-case 'D' comes before 'd'.
    EXPECT_EQ(paths, (std::vector<std::string>{"/c/z.kiv", "/D/a.kiv", "/d/A.kiv", "/d/b.kiv"}));
}

}  // namespace
