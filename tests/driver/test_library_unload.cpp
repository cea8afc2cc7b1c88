// Unloading the library stops and joins every thread it started, also with a driver object that
// was never removed and a simulated meter still streaming into it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sorvik.h"

namespace {

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

template <typename F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(LibraryUnloadTest, UnloadingJoinsEveryThread) {
    const size_t before = ThreadCount();
    void* library = dlopen(SORVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = Bind<int32_t (*)()>(library, "DLLCreateDeviceDriver");
    auto setMode = Bind<void (*)(int32_t, int32_t)>(library, "DLLSetConnectMode");
    auto isConnected = Bind<int32_t (*)(int32_t)>(library, "DLL_Is_Connected");
    auto plug = Bind<int32_t (*)(const char*, const char*, uint8_t, uint8_t, uint8_t)>(library, "SorvikSimPlug");
    auto stream = Bind<int32_t (*)(int32_t, double, double, double)>(library, "SorvikSimStartStream");
    ASSERT_TRUE(create && setMode && isConnected && plug && stream);

    const int32_t driver = create();
    setMode(driver, SORVIK_CONNECT_FIRST);
    const int32_t sim = plug("SN-UNLOAD", "", 1, 1, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (isConnected(driver) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(isConnected(driver), 1);
    ASSERT_EQ(stream(sim, 10000.0, 1.0, 1.0), 1);
    EXPECT_GT(ThreadCount(), before);

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(ThreadCount(), before);
}

}  // namespace
