// The driver object against back ends the tests control: an unplug that only a failing read
// reveals, slow back-end work that must not hold the driver lock, bus callbacks that must not run
// under a lock, and the notification descriptor.
#include "kiv_device_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "notification_channel.h"
#include "sim_bus.h"

namespace sorvik {
namespace {

using namespace std::chrono_literals;

// Generous: settling takes about a second; a loaded 2-core machine may be much slower.
constexpr auto kWaitLimit = 20s;

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Runs `work` on a thread of its own; true when it finished within the limit. A call that never
// returns (a deadlock) is left behind: the test has failed by then.
bool FinishesWithin(std::function<void()> work, std::chrono::milliseconds limit = kWaitLimit) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([work = std::move(work), done] {
        work();
        done->store(true);
    }).detach();
    return WaitFor([&] { return done->load(); }, limit);
}

// A gate that back-end calls wait at while it is closed; it tells when a call is waiting.
class Gate {
public:
    void Close() {
        std::lock_guard lock(lock_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard lock(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    bool SomeoneWaiting() {
        std::lock_guard lock(lock_);
        return waiting_ > 0;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

// The simulated bus's controller with gates in front of the slow calls of a real back end:
// opening a device and the udev look-up of its configuration flags.
class GatedController final : public IHidController {
public:
    GatedController(std::unique_ptr<IHidController> inner, Gate& checkOut, Gate& configFlags)
        : inner_(std::move(inner)), checkOut_(checkOut), configFlags_(configFlags) {}
    void SetDeviceChangeCallback(std::function<void()> callback) override {
        inner_->SetDeviceChangeCallback(std::move(callback));
    }
    void Enumerate(const std::function<bool(const HidDeviceInfo&, int index)>& onDevice) override {
        inner_->Enumerate(onDevice);
    }
    std::shared_ptr<IHidDevice> CheckOut(const HidDeviceInfo& device) override {
        checkOut_.Pass();
        return inner_->CheckOut(device);
    }
    uint32_t ConfigFlags(const std::string& path) override {
        configFlags_.Pass();
        return inner_->ConfigFlags(path);
    }

private:
    std::unique_ptr<IHidController> inner_;
    Gate& checkOut_;
    Gate& configFlags_;
};

class KivDeviceDriverTest : public ::testing::Test {
protected:
    void TearDown() override {
        checkOutGate.Open();
        configFlagsGate.Open();
        if (driver) driver->Shutdown();
    }
    void MakeDriver(bool gated = false) {
        std::unique_ptr<IHidController> controller = bus.MakeController();
        if (gated) controller = std::make_unique<GatedController>(std::move(controller), checkOutGate, configFlagsGate);
        driver = std::make_unique<TKIVDeviceDriver>(0x2000, 0xC123, serviceMode, std::move(controller));
    }

    Gate checkOutGate;
    Gate configFlagsGate;
    std::atomic<bool> serviceMode{false};
    TSimBus bus;  // outlives the driver object
    std::unique_ptr<TKIVDeviceDriver> driver;
};

// Where no udev daemon runs, nothing announces a removal: the connected meter's failing read is
// what tells the driver object, which then runs a device-change pass at once.
TEST_F(KivDeviceDriverTest, UnplugSeenOnlyThroughAFailingReadDisconnects) {
    MakeDriver();
    driver->SetConnectMode(SORVIK_CONNECT_FIRST);
    const int32_t sim = bus.Plug("SN-SILENT", "", 1, 2, 3);
    ASSERT_TRUE(WaitFor([&] { return driver->IsConnected(); }));
    ASSERT_TRUE(bus.StartStream(sim, 1000.0, 5.0, 1.0));
    ASSERT_TRUE(WaitFor([&] { return driver->Communicator() && driver->Communicator()->PulseCount() > 0; }));

    ASSERT_TRUE(bus.Unplug(sim, /*announce=*/false));
    EXPECT_TRUE(WaitFor([&] { return !driver->IsConnected() && driver->AttachedCount() == 0; }));
    EXPECT_TRUE(driver->TestAndClear(TKIVDeviceDriver::Flag::DeviceList));
}

// The read threads and the queue exports take the driver lock; opening a device and the udev
// look-ups must not hold it, or a slow device stalls every meter's pulses and the application.
TEST_F(KivDeviceDriverTest, SlowBackEndWorkDoesNotHoldTheDriverLock) {
    MakeDriver(/*gated=*/true);
    const int32_t first = bus.Plug("SN-FIRST", "", 1, 2, 3);
    ASSERT_TRUE(WaitFor([&] { return driver->AttachedCount() == 1; }));
    driver->SetConnectMode(SORVIK_CONNECT_FIRST);
    ASSERT_TRUE(driver->IsConnected());
    ASSERT_TRUE(bus.StartStream(first, 2000.0, 5.0, 1.0));

    // What the read thread, DLLGetDataFromFifo and the list exports do while the back end is slow.
    auto useTheLock = [&] {
        auto communicator = driver->Communicator();
        driver->Notify(chStatus);
        tDeviceListElement list[2];
        driver->AttachedCount();
        driver->CopyAttachedList(list);
        driver->IsConnected();
    };

    // A second meter settling: the tick looks up its configuration flags.
    configFlagsGate.Close();
    bus.Plug("SN-SECOND", "", 1, 2, 3);
    ASSERT_TRUE(WaitFor([&] { return configFlagsGate.SomeoneWaiting(); }));
    EXPECT_TRUE(FinishesWithin(useTheLock));
    const size_t before = driver->Communicator()->PulseCount();
    EXPECT_TRUE(WaitFor([&] { return driver->Communicator()->PulseCount() > before; }));  // pulses still flow
    configFlagsGate.Open();
    ASSERT_TRUE(WaitFor([&] { return driver->AttachedCount() == 2; }));

    // Connecting the second meter: opening its device.
    checkOutGate.Close();
    tDeviceListElement list[2];
    ASSERT_EQ(driver->CopyAttachedList(list), 2);
    const uint16_t key = list[1].uiHandle;
    std::atomic<int> connected{-2};
    std::thread connecting([&] { connected.store(driver->Connect(key)); });
    ASSERT_TRUE(WaitFor([&] { return checkOutGate.SomeoneWaiting(); }));
    EXPECT_TRUE(FinishesWithin(useTheLock));
    checkOutGate.Open();
    connecting.join();
    EXPECT_EQ(connected.load(), 1);
    ASSERT_TRUE(driver->CopyConnectedRecord(list));
    EXPECT_STREQ(list[0].aucSerialNumber, "SN-SECOND");
}

// Bus listeners run without the bus lock, so a listener may use the bus; and a listener removed
// while its call runs is not destroyed under it.
TEST_F(KivDeviceDriverTest, BusListenersRunWithoutTheBusLockAndRemovalWaitsForThem) {
    auto controller = bus.MakeController();
    auto looking = bus.MakeController();
    std::atomic<int> seen{-1};
    std::atomic<bool> inCall{false}, callDone{false};
    controller->SetDeviceChangeCallback([&] {
        inCall.store(true);
        int count = 0;
        looking->Enumerate([&](const HidDeviceInfo&, int) {
            ++count;
            return true;
        });
        seen.store(count);
        std::this_thread::sleep_for(200ms);
        callDone.store(true);
    });
    int32_t sim = 0;
    EXPECT_TRUE(FinishesWithin([&] { sim = bus.Plug("SN-LISTEN", "", 1, 2, 3); }));
    EXPECT_EQ(seen.load(), 1);

    inCall.store(false);
    callDone.store(false);
    std::thread unplugging([&] { bus.Unplug(sim); });
    ASSERT_TRUE(WaitFor([&] { return inCall.load(); }));
    controller.reset();  // removes the listener: returns only after its call has ended
    EXPECT_TRUE(callDone.load());
    unplugging.join();
}

TEST(NotificationChannelTest, ADescriptorIsUsedOnlyWhenItIsOpenAndCannotBlock) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    int socketFds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketFds), 0);
    int closedFds[2];
    ASSERT_EQ(pipe2(closedFds, O_CLOEXEC), 0);
    close(closedFds[0]);
    close(closedFds[1]);

    struct Case {
        const char* name;
        int fd;
        bool open;
    };
    const Case cases[] = {
        {"pipe write end", pipeFds[1], true},
        {"socket", socketFds[1], true},
        {"closed descriptor", closedFds[1], false},
        {"zero", 0, false},
        {"negative", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TNotificationChannel channel;
        EXPECT_EQ(channel.SetTarget(c.fd), c.open);
        EXPECT_EQ(channel.IsOpen(), c.open);
        if (c.open) {
            EXPECT_NE(fcntl(c.fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_TRUE(channel.Post(1, 2, 3));
        } else {
            EXPECT_FALSE(channel.Post(1, 2, 3));
        }
    }
    for (int fd : {pipeFds[0], pipeFds[1], socketFds[0], socketFds[1]}) close(fd);
}

}  // namespace
}  // namespace sorvik
