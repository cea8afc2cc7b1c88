#include "binding/sorvik_device.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "diagnostics/error_handler.h"

using namespace ergolux;

namespace {

// A Qt application for the notifier and a private data folder for the log, before first use.
class BindingEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/ergolux-binding-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", folder_.c_str(), 1);
        static int argc = 1;
        static char name[] = "binding_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override {
        app_.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    std::string folder_;
    std::unique_ptr<QCoreApplication> app_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BindingEnvironment);

// Runs the event loop until the condition holds; generous, so a loaded machine only waits longer.
template <typename Condition>
bool WaitUntil(Condition condition, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string Log() {
    ErrorHandler().Flush();
    std::ifstream in(ErrorHandler().GetLogFileName(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Pulse {
    bool negative;
    float energy;
    double time;
};

// Each consecutive pair of pulses of a stream at `rateHz` lies exactly one period apart on the
// meter's clock: a lost pulse shows as a double gap, a repeated one as no gap.
void ExpectContiguous(const std::vector<Pulse>& pulses, double rateHz) {
    const double periodMs = 1000.0 / rateHz;
    int faults = 0;
    for (size_t i = 1; i < pulses.size() && faults < 5; ++i) {
        const double gapMs = (pulses[i].time - pulses[i - 1].time) * 86400000.0;
        if (std::fabs(gapMs - periodMs) > 0.5) {
            ADD_FAILURE() << "pulse " << i << " comes " << gapMs << " ms after the one before";
            ++faults;
        }
    }
}

class SorvikDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { device = std::make_unique<TSorvikDevice>(); }
    void TearDown() override {
        for (int id : plugged) device->SimUnplug(id);
        device.reset();
    }

    int Plug(const std::string& serial, const std::string& tag) {
        const int id = device->SimPlug(serial, tag, 2, 3, 4);
        EXPECT_GT(id, 0);
        plugged.push_back(id);
        return id;
    }
    // Plugs a meter and lets mode 1 connect it.
    int PlugAndConnect(const std::string& serial) {
        const int id = Plug(serial, "Bench " + serial);
        device->SetConnectMode(1);
        EXPECT_TRUE(WaitUntil([&] { return device->IsConnected() && device->ConnectedDevice().uiHandle != 0; }))
            << "no connection to " << serial;
        return id;
    }

    std::unique_ptr<TSorvikDevice> device;
    std::vector<int> plugged;
};

TEST_F(SorvikDeviceTest, PlugSettleAndConnectAutomaticallyInModeOne) {
    int listEvents = 0;
    device->OnDeviceListChanged = [&](TSorvikDevice& sender) {
        EXPECT_EQ(&sender, device.get());
        ++listEvents;
    };
    EXPECT_EQ(device->DriverVersion().major, 1);
    EXPECT_EQ(device->DriverVersion().minor, 3);
    EXPECT_EQ(device->LibraryPath(), TSorvikDevice::DefaultLibraryPaths().front());

    PlugAndConnect("SN-A1");
    EXPECT_GE(listEvents, 1);
    const tDeviceListElement& connected = device->ConnectedDevice();
    EXPECT_STREQ(connected.aucSerialNumber, "SN-A1");
    EXPECT_STREQ(connected.aucTag, "Bench SN-A1");
    EXPECT_EQ(connected.ucHWVersion, 2);
    EXPECT_EQ(connected.ucMainVersion, 3);
    EXPECT_EQ(connected.ucSubVersion, 4);
    ASSERT_EQ(device->DeviceCount(), 1);
    EXPECT_EQ(device->DeviceList(0).uiHandle, connected.uiHandle);
    EXPECT_EQ(device->DeviceList(1).uiHandle, 0);  // outside the list: an empty record
    EXPECT_FALSE(device->ConnectIndex(1));
}

TEST_F(SorvikDeviceTest, StreamedRunDeliversEveryPulseOnceInOrder) {
    const int id = PlugAndConnect("SN-S1");
    int statusEvents = 0, counterEvents = 0;
    device->OnStatusChanged = [&](TSorvikDevice&) { ++statusEvents; };
    device->OnPulseCounterChanged = [&](TSorvikDevice&) { ++counterEvents; };

    constexpr double kRate = 1000.0;
    ASSERT_TRUE(device->SimStartStream(id, kRate, 100.0, 1.0));
    // Without a handler the pulses wait in the library's queue.
    ASSERT_TRUE(WaitUntil([&] { return device->DataCount() > 200; }));

    std::vector<Pulse> pulses;
    device->OnNewData = [&](TSorvikDevice&, bool negative, float energy, double time) {
        pulses.push_back({negative, energy, time});
    };
    ASSERT_TRUE(WaitUntil([&] { return pulses.size() >= 3000 && statusEvents > 0 && counterEvents > 0; }));
    device->SimStopStream(id);
    // Whatever was still on its way arrives; then the queue stays empty.
    ASSERT_TRUE(WaitUntil([&] {
        const size_t before = pulses.size();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        return device->DataCount() == 0 && pulses.size() == before;
    }));

    ExpectContiguous(pulses, kRate);
    EXPECT_EQ(device->DroppedPulseCount(), 0);
    for (const Pulse& p : pulses) {
        ASSERT_FALSE(p.negative);
        ASSERT_GT(p.energy, 80.0f);
        ASSERT_LT(p.energy, 120.0f);
    }
    EXPECT_EQ(device->Status().ucAutoRange, 1);
    const tKivPulseCounter& counter = device->PulseCounter();
    EXPECT_GT(counter.auiCount[0] + counter.auiCount[1] + counter.auiCount[2] + counter.auiCount[3], 0u);
}

TEST_F(SorvikDeviceTest, UnplugWhileConnectedKeepsTheLastMetersRecord) {
    const int id = PlugAndConnect("SN-U1");
    int listEvents = 0;
    device->OnDeviceListChanged = [&](TSorvikDevice&) { ++listEvents; };
    ASSERT_TRUE(device->SimUnplug(id));
    ASSERT_TRUE(WaitUntil([&] {
        return listEvents > 0 && !device->IsConnected() && device->ConnectedDevice().uiHandle == 0 &&
               device->DeviceCount() == 0;
    }));
    EXPECT_STREQ(device->ConnectedDevice().aucSerialNumber, "SN-U1");
    EXPECT_STREQ(device->ConnectedDevice().aucTag, "Bench SN-U1");
    EXPECT_FALSE(device->SendRange(2));
}

TEST_F(SorvikDeviceTest, CommandsReachTheMeterAsOutputReports) {
    const int id = PlugAndConnect("SN-C1");
    uint8_t report[SORVIK_OUTPUT_REPORT_SIZE];
    // The first report of the given command letter, skipping the driver's own clock settings.
    auto take = [&](char letter) -> bool {
        return WaitUntil(
            [&] {
                while (device->SimTakeOutputReport(id, report))
                    if (report[1] == 'L' && report[2] == static_cast<uint8_t>(letter)) return true;
                return false;
            },
            10);
    };
    while (device->SimTakeOutputReport(id, report)) {
    }

    ASSERT_TRUE(device->SendRange(3));
    ASSERT_TRUE(take('Q'));
    EXPECT_EQ(report[3], 3);

    ASSERT_TRUE(device->SendScaleFactor(1.25f));
    ASSERT_TRUE(take('T'));
    float factor = 0;
    std::memcpy(&factor, report + 3, sizeof factor);
    EXPECT_EQ(factor, 1.25f);

    ASSERT_TRUE(device->SendTag("Bänk 7"));
    ASSERT_TRUE(take('R'));
    const uint16_t expected[] = {'B', 0xE4, 'n', 'k', ' ', '7', 0};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(report[3 + 2 * i] | report[4 + 2 * i] << 8, expected[i]) << i;

    ASSERT_TRUE(device->SendDeviceTime(45474.5));
    ASSERT_TRUE(take('S'));

    device->SimSetWriteFails(id, true);
    EXPECT_FALSE(device->SendRange(1));
}

TEST_F(SorvikDeviceTest, ExceptionInANewDataHandlerIsLoggedAndEveryQueuedPulseStillArrives) {
    const int id = PlugAndConnect("SN-X1");
    constexpr double kRate = 1000.0;
    // A stopped run with pulses waiting: no further pulse will bring another notification.
    ASSERT_TRUE(device->SimStartStream(id, kRate, 50.0, 0.0));
    ASSERT_TRUE(WaitUntil([&] { return device->DataCount() > 300; }));
    device->SimStopStream(id);
    int queued = -1;
    ASSERT_TRUE(WaitUntil([&] {
        const int before = device->DataCount();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
        queued = device->DataCount();
        return queued == before;
    }));

    std::vector<Pulse> pulses;
    device->OnNewData = [&](TSorvikDevice&, bool negative, float energy, double time) {
        pulses.push_back({negative, energy, time});
        if (pulses.size() == 3) throw std::runtime_error("handler failed on purpose");
    };
    ASSERT_TRUE(WaitUntil([&] { return pulses.size() >= static_cast<size_t>(queued); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(pulses.size(), static_cast<size_t>(queued));
    EXPECT_EQ(device->DataCount(), 0);
    ExpectContiguous(pulses, kRate);
    EXPECT_NE(Log().find("\tERROR\t\tProcess: TSorvikDevice\tErrorcode: 0 Qor Internal Error "
                         "handler failed on purpose WndProc\r\n"),
              std::string::npos);
}

TEST(SorvikDeviceLoading, MissingLibraryIsLoggedAndRaised) {
    try {
        TSorvikDevice device({"/nonexistent/libsorvik.so"});
        FAIL() << "created without a library";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Load library libsorvik.so failed.");
    }
    EXPECT_NE(Log().find("\tERROR\t\tProcess: TSorvikDevice\tErrorcode: 9 Failed to load library. "
                         "libsorvik.so \r\n"),
              std::string::npos);
}

// Collects what the binding raises through OnError, checking that it names itself as sender.
struct RecordedErrors {
    std::vector<std::string> messages;
    TSorvikDevice::ErrorEvent Handler() {
        return [this](TSorvikDevice& sender, const std::string& message) {
            EXPECT_FALSE(sender.LibraryPath().empty());
            messages.push_back(message);
        };
    }
};

TEST(SorvikDeviceLoading, MissingExportsAnswerZeroAndRaiseErrorLoadingDll) {
    RecordedErrors errors;
    {
        TSorvikDevice device({"/nonexistent/libsorvik.so", INCOMPLETE_SORVIK}, errors.Handler());
        EXPECT_EQ(device.LibraryPath(), INCOMPLETE_SORVIK);
        EXPECT_EQ(device.DriverVersion().major, 9);
        EXPECT_EQ(device.DriverVersion().build, 6);
        EXPECT_FALSE(device.IsConnected());
        EXPECT_EQ(device.DataCount(), 0);
        EXPECT_FALSE(device.SendRange(2));
        EXPECT_EQ(device.SimPlug("SN", "tag"), 0);
    }
    EXPECT_EQ(errors.messages, std::vector<std::string>(4, "Error loading DLL"));
    const std::string log = Log();
    EXPECT_NE(log.find("Errorcode: 9 Failed to load library. Error loading DLL DLL_Is_Connected\r\n"),
              std::string::npos);
    EXPECT_NE(log.find("Error loading DLL DLLSendNewRange\r\n"), std::string::npos);
}

// A drain whose take fails gives up at once: a queue that reports pulses while none can be taken
// must not keep the main thread in the drain (and the user in front of endless messages).
TEST(SorvikDeviceLoading, DrainStopsWhenNoPulseCanBeTaken) {
    RecordedErrors errors;
    TSorvikDevice device({STUCK_SORVIK}, errors.Handler());
    int pulses = 0;
    device.OnNewData = [&](TSorvikDevice&, bool, float, double) { ++pulses; };
    EXPECT_TRUE(WaitUntil([&] { return !errors.messages.empty(); }));
    EXPECT_LE(errors.messages.size(), 2u);  // one per drain; the safety timer drains once a second
    EXPECT_EQ(pulses, 0);
}

}  // namespace
