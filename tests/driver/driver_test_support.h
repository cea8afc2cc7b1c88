// Shared helpers of the tests that drive libsorvik through its exports: a notification pipe,
// polling waits, and clean-up of the driver objects and simulated meters a test made.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "sorvik.h"

namespace sorvik_test {

// Generous: settling takes about a second; a loaded 2-core machine may be much slower.
constexpr auto kWaitLimit = std::chrono::seconds(20);

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
        fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        for (int32_t sim : sims_) SorvikSimUnplug(sim);
        for (int32_t driver : drivers_) DLLRemoveDeviceDriver(driver);
        if (fds_[0] >= 0) close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }

    int32_t MakeDriver(bool withChannel = true) {
        const int32_t handle = DLLCreateDeviceDriver();
        EXPECT_NE(handle, 0);
        drivers_.push_back(handle);
        if (withChannel) DLLSetMessageWndHandle(handle, fds_[1]);
        return handle;
    }

    int32_t Plug(const char* serial, const char* tag = "", uint8_t hw = 1, uint8_t main = 2, uint8_t sub = 3) {
        const int32_t sim = SorvikSimPlug(serial, tag, hw, main, sub);
        EXPECT_GT(sim, 0);
        sims_.push_back(sim);
        return sim;
    }

    void Unplug(int32_t sim) {
        EXPECT_EQ(SorvikSimUnplug(sim), 1);
        std::erase(sims_, sim);
    }

    // Every notification record waiting in the pipe now.
    std::vector<tSorvikNotification> Drain() {
        std::vector<tSorvikNotification> records;
        tSorvikNotification record;
        while (read(fds_[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record)) records.push_back(record);
        return records;
    }

    // Reads records until one with `code` arrives (kept in `seen_`); false after the wait limit.
    bool WaitForNotification(uint32_t code) {
        return WaitFor([&] {
            for (const auto& record : Drain()) seen_.push_back(record);
            for (size_t i = seenChecked_; i < seen_.size(); ++i) {
                if (seen_[i].uiWParam == code) {
                    seenChecked_ = i + 1;
                    return true;
                }
            }
            return false;
        });
    }

    static std::vector<tDeviceListElement> List(int32_t driver) {
        std::vector<tDeviceListElement> list(static_cast<size_t>(DLLGetKivDeviceCount(driver)) + 1);
        list.resize(static_cast<size_t>(DLLGetKivDeviceList(driver, list.data())));
        return list;
    }

    // Plugs a meter, waits until `driver` has connected it (connect mode 1) and drains the pipe.
    int32_t PlugAndConnect(int32_t driver, const char* serial, const char* tag = "") {
        DLLSetConnectMode(driver, SORVIK_CONNECT_FIRST);
        const int32_t sim = Plug(serial, tag);
        EXPECT_TRUE(WaitFor([&] { return DLL_Is_Connected(driver) == 1; }));
        Drain();
        return sim;
    }

    int fds_[2] = {-1, -1};
    std::vector<int32_t> drivers_;
    std::vector<int32_t> sims_;
    std::vector<tSorvikNotification> seen_;
    size_t seenChecked_ = 0;
};

}  // namespace sorvik_test
