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
#include <thread>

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

// The meter stamps pulses with its millisecond clock: at `rateHz` up to 1000 each consecutive pair
// lies exactly one period apart, above 1000 the pulses come in groups of rateHz / 1000 with the
// same stamp, one millisecond apart. A lost pulse shows as a gap or a short group, a repeated one
// as no gap or a long group.
void ExpectContiguous(const std::vector<Pulse>& pulses, double rateHz) {
    const double periodMs = rateHz <= 1000.0 ? 1000.0 / rateHz : 1.0;
    const size_t perStamp = rateHz <= 1000.0 ? 1 : static_cast<size_t>(std::lround(rateHz / 1000.0));
    int faults = 0;
    size_t groupStart = 0;
    for (size_t i = 1; i <= pulses.size() && faults < 5; ++i) {
        const double gapMs = i < pulses.size() ? (pulses[i].time - pulses[i - 1].time) * 86400000.0 : periodMs;
        if (i < pulses.size() && std::fabs(gapMs) < 0.5) continue;  // same stamp: the group goes on
        // A group ends at i; the first and the last may be cut by the start and end of the run.
        if (groupStart > 0 && i < pulses.size() && i - groupStart != perStamp) {
            ADD_FAILURE() << "pulses " << groupStart << " to " << i - 1 << " share one time stamp";
            ++faults;
        }
        if (i < pulses.size() && std::fabs(gapMs - periodMs) > 0.5) {
            ADD_FAILURE() << "pulse " << i << " comes " << gapMs << " ms after the one before";
            ++faults;
        }
        groupStart = i;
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
    // A stopped run with at least `atLeast` pulses waiting in the library's queue, none on its way:
    // no further pulse will bring another notification. Returns how many wait.
    int QueueStoppedRun(int id, double rateHz, int atLeast) {
        EXPECT_TRUE(device->SimStartStream(id, rateHz, 50.0, 0.0));
        EXPECT_TRUE(WaitUntil([&] { return device->DataCount() > atLeast; }));
        device->SimStopStream(id);
        // Settled once the count stays the same over a quiet spell: reports the simulated meter
        // sent before it stopped may still be on their way through the read thread, which
        // processing the events that are waiting now does not wait for.
        int queued = -1;
        EXPECT_TRUE(WaitUntil([&] {
            const int before = device->DataCount();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
            queued = device->DataCount();
            return queued == before;
        }));
        return queued;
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
    device->OnNewPulses = [&](TSorvikDevice&, TPulseBatch& batch) {
        for (size_t i = 0; i < batch.Size(); ++i)
            pulses.push_back({batch.Negatives()[i] != 0, batch.Energies()[i], batch.Times()[i]});
        batch.Take(batch.Size());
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

// A handler that throws after taking some pulses of a batch: those count as handed over, the
// rest arrive on the next turn, each once and in order.
TEST_F(SorvikDeviceTest, ExceptionInAPulseHandlerIsLoggedAndEveryQueuedPulseStillArrives) {
    const int id = PlugAndConnect("SN-X1");
    constexpr double kRate = 1000.0;
    const int queued = QueueStoppedRun(id, kRate, 300);

    std::vector<Pulse> pulses;
    device->OnNewPulses = [&](TSorvikDevice&, TPulseBatch& batch) {
        while (!batch.Empty()) {
            pulses.push_back({batch.Negatives()[0] != 0, batch.Energies()[0], batch.Times()[0]});
            batch.Take(1);
            if (pulses.size() == 3) throw std::runtime_error("handler failed on purpose");
        }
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

// Takes every pulse of each batch handed over, recording it.
struct BatchRecorder {
    std::vector<Pulse> pulses;
    std::vector<size_t> batchSizes;
    void TakeAll(TPulseBatch& batch) { Take(batch, batch.Size()); }
    void Take(TPulseBatch& batch, size_t n) {
        for (size_t i = 0; i < n; ++i)
            pulses.push_back({batch.Negatives()[i] != 0, batch.Energies()[i], batch.Times()[i]});
        batch.Take(n);
    }
};

// One turn of the event loop hands over batches for at most the drain budget (at least one batch);
// the rest follows on later turns without a further notification, every pulse once and in order.
TEST_F(SorvikDeviceTest, DrainStopsAfterItsBudgetAndFinishesOnLaterTurns) {
    const int id = PlugAndConnect("SN-B1");
    struct Case {
        long budgetUs;
        int handlerSleepUs;     // work per batch
        int maxBatchesPerTurn;  // the budget's bound: one batch, or what fits into it plus one
    };
    for (const Case c : {Case{0, 0, 1}, Case{5000, 1000, 6}}) {
        SCOPED_TRACE(c.budgetUs);
        device->OnNewPulses = nullptr;
        device->SetDrainLimits(50, std::chrono::microseconds(c.budgetUs));
        const int queued = QueueStoppedRun(id, 20000.0, 1500);
        BatchRecorder recorded;
        device->OnNewPulses = [&](TSorvikDevice&, TPulseBatch& batch) {
            recorded.batchSizes.push_back(batch.Size());
            recorded.TakeAll(batch);
            std::this_thread::sleep_for(std::chrono::microseconds(c.handlerSleepUs));
        };
        // One pass over the waiting events at a time: a turn of the event loop.
        int mostInOneTurn = 0, turnsWithPulses = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (recorded.pulses.size() < static_cast<size_t>(queued) && std::chrono::steady_clock::now() < deadline) {
            const size_t before = recorded.batchSizes.size();
            QCoreApplication::processEvents();
            const int batches = static_cast<int>(recorded.batchSizes.size() - before);
            mostInOneTurn = std::max(mostInOneTurn, batches);
            if (batches > 0) ++turnsWithPulses;
        }
        ASSERT_EQ(recorded.pulses.size(), static_cast<size_t>(queued));
        EXPECT_LE(mostInOneTurn, c.maxBatchesPerTurn);
        EXPECT_GE(turnsWithPulses, queued / 50 / c.maxBatchesPerTurn);
        for (size_t n : recorded.batchSizes) EXPECT_LE(n, 50u);
        ExpectContiguous(recorded.pulses, 20000.0);
        EXPECT_EQ(device->DataCount(), 0);
    }
}

// A handler may run a nested event loop in the middle of a batch (a question to the user): the
// drains inside it hand over the rest of that batch before newer pulses, so the order holds and
// no pulse comes twice.
TEST_F(SorvikDeviceTest, NestedEventLoopInAHandlerKeepsTheOrder) {
    const int id = PlugAndConnect("SN-N1");
    device->SetDrainLimits(64, std::chrono::microseconds(0));
    BatchRecorder recorded;
    int depth = 0, calls = 0, nestedLoops = 0, nestedDeliveries = 0;
    device->OnNewPulses = [&](TSorvikDevice&, TPulseBatch& batch) {
        ++depth;
        if (depth > 1) ++nestedDeliveries;
        recorded.Take(batch, std::max<size_t>(1, batch.Size() / 2));
        if (depth == 1 && ++calls % 5 == 0) {
            const size_t before = recorded.pulses.size();
            WaitUntil([&] { return recorded.pulses.size() > before + 200; }, 10);
            ++nestedLoops;
        }
        recorded.TakeAll(batch);  // whatever the batch holds now: the rest, or newer pulses
        --depth;
    };
    ASSERT_TRUE(device->SimStartStream(id, 20000.0, 50.0, 0.0));
    ASSERT_TRUE(WaitUntil([&] { return nestedLoops >= 5 && recorded.pulses.size() > 20000; }));
    device->SimStopStream(id);
    ASSERT_TRUE(WaitUntil([&] {
        const size_t before = recorded.pulses.size();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        return device->DataCount() == 0 && recorded.pulses.size() == before;
    }));
    EXPECT_GT(nestedDeliveries, 0);
    ExpectContiguous(recorded.pulses, 20000.0);
    EXPECT_EQ(device->DroppedPulseCount(), 0);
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
    device.OnNewPulses = [&](TSorvikDevice&, TPulseBatch& batch) {
        pulses += static_cast<int>(batch.Size());
        batch.Take(batch.Size());
    };
    EXPECT_TRUE(WaitUntil([&] { return !errors.messages.empty(); }));
    EXPECT_LE(errors.messages.size(), 2u);  // one per drain; the safety timer drains once a second
    EXPECT_EQ(pulses, 0);
}

// A library from before the batch export is read one pulse per call, into batches all the same;
// the exports it lacks that the binding only may use (the batch, the dropped count) raise nothing.
TEST(SorvikDeviceLoading, LibraryWithoutTheBatchExportIsReadPulseByPulse) {
    RecordedErrors errors;
    TSorvikDevice device({PER_PULSE_SORVIK}, errors.Handler());
    device.SetDrainLimits(300, std::chrono::microseconds(5000));
    BatchRecorder recorded;
    device.OnNewPulses = [&](TSorvikDevice&, TPulseBatch& batch) {
        recorded.batchSizes.push_back(batch.Size());
        recorded.TakeAll(batch);
    };
    // The stand-in posts no notifications: the safety drain finds the pulses.
    ASSERT_TRUE(WaitUntil([&] { return recorded.pulses.size() >= 10000; }));
    ASSERT_EQ(recorded.pulses.size(), 10000u);
    for (size_t i = 0; i < recorded.pulses.size(); ++i) {
        ASSERT_EQ(recorded.pulses[i].energy, static_cast<float>(i));
        ASSERT_EQ(recorded.pulses[i].negative, i % 7 == 0);
    }
    for (size_t n : recorded.batchSizes) EXPECT_LE(n, 300u);
    EXPECT_EQ(device.DroppedPulseCount(), 0);
    EXPECT_TRUE(errors.messages.empty());
}

}  // namespace
