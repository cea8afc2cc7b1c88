// The save of last resort: when the measurement's own file cannot be written (a full disk), the
// pulses go to a place on another file system, not beside the file that just failed.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "data/energy.h"
#include "model/fallback_save.h"
#include "platform/system_info.h"
#include "support/test_environment.h"

namespace ergolux {
namespace {
namespace fs = std::filesystem;

dev_t Device(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_dev;
}

TEST(FallbackSave, GoesToAnotherFileSystemThanTheOneThatFailed) {
    // The failed file's disk holds the data folder and the home folder too; the runtime folder
    // is on a memory disk.
    const fs::path root = test::PrivateFolders();
    const fs::path memory = "/dev/shm";
    if (!fs::is_directory(memory) || Device(memory) == Device(root)) GTEST_SKIP() << "no second file system";
    const fs::path runtime = memory / ("ergolux-fallback-" + std::to_string(::getpid()));
    fs::create_directories(runtime);
    fs::create_directories(root / "home");
    fs::create_directories(root / "full-disk");
    fs::create_directories(SystemInfo().GetLocalAppDataFolder());
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    TEnergy m;
    for (int i = 0; i < 10; ++i) m.AddValue(5.0f, 45000.0 + i);
    const TFallbackSaveResult result = FallbackSave(m, (root / "full-disk" / "run.kiv").string(), "run-rescued");
    ASSERT_TRUE(result.saved) << result.errors;
    EXPECT_EQ(result.path, (runtime / "run-rescued.kiv").string());
    TEnergy back;
    std::string errorText;
    ASSERT_TRUE(back.Load(result.path, errorText)) << errorText;
    EXPECT_EQ(back.Count(), 10);
    fs::remove_all(runtime);
}

}  // namespace
}  // namespace ergolux
