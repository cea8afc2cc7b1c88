// The library as a program loads it at run time: it offers every function its header declares,
// and unloading it stops and joins every thread it started, also with a driver object that was
// never removed and a simulated meter still streaming into it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "sorvik.h"

namespace {

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A joined thread stays listed in /proc/self/task for a moment: joining returns once the thread
// has cleared its id, and the kernel removes its entry after that. Waits until the count is at
// most `limit` (or, without one, has not changed for 50 ms) and returns it; gives up after 5 s,
// which a thread that was never stopped does not outlast.
size_t SettledThreadCount(size_t limit = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t count = ThreadCount();
    for (;;) {
        if (limit != 0 && count <= limit) return count;
        if (std::chrono::steady_clock::now() >= end) return count;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const size_t now = ThreadCount();
        if (limit == 0 && now == count) return count;
        count = now;
    }
}

template <typename F>
F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// Names declared as exports in the header: every line that begins with SORVIK_API declares one.
std::set<std::string> DeclaredExports() {
    std::set<std::string> names;
    std::ifstream header(SORVIK_HEADER_PATH);
    for (std::string line; std::getline(header, line);) {
        if (line.rfind("SORVIK_API ", 0) != 0) continue;
        const auto paren = line.find('(');
        if (paren == std::string::npos) continue;
        auto start = line.find_last_of(" *", paren);
        names.insert(line.substr(start + 1, paren - start - 1));
    }
    return names;
}

// Names in the linker's export list: the lines between "global:" and "local:".
std::set<std::string> ListedExports() {
    std::set<std::string> names;
    std::ifstream list(SORVIK_EXPORT_LIST_PATH);
    bool global = false;
    for (std::string line; std::getline(list, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string word = line.substr(first);
        if (word == "global:") {
            global = true;
        } else if (word.rfind("local:", 0) == 0) {
            global = false;
        } else if (global && word.back() == ';') {
            names.insert(word.substr(0, word.size() - 1));
        }
    }
    return names;
}

TEST(LibraryExportsTest, EveryDeclaredFunctionIsExportedAndNothingElseIsListed) {
    const auto declared = DeclaredExports();
    EXPECT_EQ(declared.size(), 43u);  // the 33 of the interface, the dropped count, the batch take, 8 simulator calls
    EXPECT_EQ(declared, ListedExports());
    EXPECT_TRUE(declared.count("DLLGetDataFromFifoBatch"));
    void* library = dlopen(SORVIK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const auto& name : declared) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    dlclose(library);
}

TEST(LibraryUnloadTest, UnloadingJoinsEveryThread) {
    // A runtime may start a helper thread of its own with the process's first thread (the
    // ThreadSanitizer does): let that happen before counting.
    std::thread([] {}).join();
    const size_t before = SettledThreadCount();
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
    EXPECT_EQ(SettledThreadCount(before), before);
}

}  // namespace
