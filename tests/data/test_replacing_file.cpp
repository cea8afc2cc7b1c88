// Replacing a file: the target changes only on Commit(), keeps its permissions and its symbolic
// link, and no temporary file survives a failure; each case with an unnamed temporary file (where
// the file system allows it, as here) and with the named one used elsewhere.

#include "data/replacing_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace ergolux {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test runs once with an unnamed temporary file and once with a named one. dir_ is declared
// after folder_, so the folder exists before its path is read.
class ReplacingFileTest : public ::testing::TestWithParam<TReplacingFile::Temporary> {
protected:
    bool NamedOnly() const { return GetParam() == TReplacingFile::Temporary::Named; }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits, so the result compares directly with 0600 or 0640.
        return st.st_mode & 07777;
    }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    void Replace(const std::string& path, const std::string& text) const {
        TReplacingFile file(path, GetParam());
        file.Write(text.data(), text.size());
        file.Commit();
    }

    test::TempFolder folder_;
    fs::path dir_ = folder_.path();
};

TEST_P(ReplacingFileTest, TargetChangesOnlyOnCommitAndTempStaysPrivate) {
    const std::string target = Path("a.txt");
    test::WriteFile(target, "old");
    {
        TReplacingFile file(target, GetParam());
        EXPECT_EQ(file.Unnamed(), !NamedOnly());
        file.Write("new", 3);
        EXPECT_EQ(test::ReadFile(target), "old");
        if (NamedOnly()) {
            EXPECT_EQ(fs::path(file.TempPath()).parent_path(), dir_);
        } else {
            // An unnamed temporary file has no directory entry, so only the target is listed.
            // TempPath is still usable for stat below.
            EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});
        }
        EXPECT_EQ(Mode(file.TempPath()), 0600u);
        file.Commit();
    }
    EXPECT_EQ(test::ReadFile(target), "new");
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});
}

TEST_P(ReplacingFileTest, FailureBeforeCommitLeavesTargetAndNoTempFile) {
    const std::string target = Path("a.txt");
    test::WriteFile(target, "old");
    // The exception leaves the scope with the file still open and uncommitted, so only its
    // destructor can clean up.
    try {
        TReplacingFile file(target, GetParam());
        file.Write("half", 4);
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(test::ReadFile(target), "old");
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});
}

TEST_P(ReplacingFileTest, KeepsPermissionsAndSymbolicLinkNewFileFollowsUmask) {
    const std::string real = Path("real.txt");
    test::WriteFile(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, dir_ / "link.txt");
    // The replacement is made through the link, so the real file gets the new text and keeps mode
    // 0640 while the link stays a link.
    Replace(Path("link.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(test::ReadFile(real), "new");
    EXPECT_EQ(Mode(real), 0640u);

    // A new file is expected to come out as 0666 & ~027 = 0640. The old umask is restored before
    // the check so that later tests are not affected.
    const mode_t mask = ::umask(027);
    Replace(Path("fresh.txt"), "x");
    ::umask(mask);
    EXPECT_EQ(Mode(Path("fresh.txt")), 0640u);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"fresh.txt", "link.txt", "real.txt"}));
}

TEST_P(ReplacingFileTest, AnotherWriterMayFillTheTempFileByName) {
    const std::string target = Path("book.xlsx");
    TReplacingFile file(target, GetParam());
    // CloseTemp leaves Fd() at -1, and another writer fills the temporary file through TempPath.
    // Commit must still move that content into place.
    file.CloseTemp();
    EXPECT_EQ(file.Fd(), -1);
    test::WriteFile(file.TempPath(), "written by a library");
    file.Commit();
    EXPECT_EQ(test::ReadFile(target), "written by a library");
    EXPECT_EQ(Listing(), std::vector<std::string>{"book.xlsx"});
}

TEST_P(ReplacingFileTest, FailuresNameTheStepAndTheFile) {
    try {
        TReplacingFile file(Path("nowhere/a.txt"), GetParam());
        ADD_FAILURE() << "created a file in a missing folder";
    } catch (const TReplacingFile::Error& e) {
        EXPECT_EQ(e.FailedStep(), TReplacingFile::Step::Create);
        // With a missing folder the Create step fails, and the error names the folder rather than
        // the file.
        EXPECT_EQ(e.Path(), Path("nowhere"));
        EXPECT_THAT(e.what(), HasSubstr("Cannot create file in folder <" + Path("nowhere") + ">"));
    }

    fs::create_directories(dir_ / "folder" / "child");
    try {
        // The target is a non-empty directory, so the failure comes at the Replace step. The
        // directory and its child stay, and no temporary file is left.
        Replace(Path("folder"), "x");
        ADD_FAILURE() << "replaced a folder";
    } catch (const TReplacingFile::Error& e) {
        EXPECT_EQ(e.FailedStep(), TReplacingFile::Step::Replace);
        EXPECT_THAT(e.what(), HasSubstr("Cannot replace file <" + Path("folder") + ">"));
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "child"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"folder"});
}

// A process killed while it writes (no destructor, no commit) leaves the old file and, with an
// unnamed temporary file, nothing else in the folder.
TEST_P(ReplacingFileTest, KilledWriterLeavesNothingBehindWhenUnnamed) {
    const std::string target = Path("run.kiv");
    test::WriteFile(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes and leaves through _exit, which runs no destructors. The object is never
    // destroyed or committed, as if the process had been killed.
    if (child == 0) {
        TReplacingFile file(target, GetParam());
        file.Write("half of it", 10);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(test::ReadFile(target), "old");
    if (NamedOnly())
        EXPECT_EQ(Listing().size(), 2u);  // the hidden file of the named fallback stays
    else
        EXPECT_EQ(Listing(), std::vector<std::string>{"run.kiv"});
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ReplacingFileTest,
                         ::testing::Values(TReplacingFile::Temporary::UnnamedWherePossible,
                                           TReplacingFile::Temporary::Named),
                         [](const auto& instance) {
                             // Names the two instances "Named" and "Unnamed" in the test output.
                             return instance.param == TReplacingFile::Temporary::Named ? "Named" : "Unnamed";
                         });

}  // namespace
}  // namespace ergolux
