// libsorvik through its exports: handles, discovery and settling on the simulated bus, connect
// modes, notifications, commands and bad input, with the library's real threads.
#include <signal.h>

#include <cmath>
#include <cstring>

#include "driver_test_support.h"

namespace sorvik_test {
namespace {

using ExportTest = LibraryTest;

// Builds a 64-byte report with byte 0 set to 0x80; tests that inject it then get ncStatus and read
// the fields back through DLLGetActKivStatus.
std::vector<uint8_t> StatusReport(uint8_t rangeByte, uint16_t frequencyTenths, int32_t clockSeconds,
                                  uint8_t status6 = 0) {
    // Zero-filled, so every byte not set below reads as 0.
    std::vector<uint8_t> data(64, 0);
    data[0] = 0x80;
    data[1] = 1;
    data[2] = 2;
    data[3] = 3;
    // The range byte: in the injection test, 0x08 | 2 reads back as range 2 with auto range set.
    data[4] = rangeByte;
    data[6] = status6;
    // Clock seconds go to bytes 10–13 and frequency tenths to bytes 14–15, each copied in host
    // byte order.
    std::memcpy(&data[10], &clockSeconds, 4);
    std::memcpy(&data[14], &frequencyTenths, 2);
    const float scale = 1.0f;
    // A scale factor of 1.0 at bytes 16–19, which the injection test reads back as fScaleFactor.
    std::memcpy(&data[16], &scale, 4);
    return data;
}

// A pulse-data report with one pulse of the given raw energy under a valid block time stamp.
std::vector<uint8_t> OnePulseReport(float rawEnergy = 0.0f) {
    std::vector<uint8_t> data(64, 0);
    data[0] = 0x81;
    // 196608 is the lowest valid second count, so adding 100 keeps the block's stamp valid.
    const int32_t seconds = 196608 + 100;
    std::memcpy(&data[3], &seconds, 4);
    data[13] = 1;
    data[14] = 1;
    // The raw energy goes to bytes 15–18; each use injects it, then waits for the queue or ncData.
    std::memcpy(&data[15], &rawEnergy, 4);
    return data;
}

// Handles start at 8192 or above and count up by one per driver object.
TEST_F(ExportTest, HandlesGrowFrom8192AndAreNeverReused) {
    const int32_t first = MakeDriver();
    const int32_t second = MakeDriver();
    EXPECT_GE(first, 8192);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(DLLRemoveDeviceDriver(first), 1);
    // Dropped from the fixture's list, because the handle is already removed.
    std::erase(drivers_, first);
    const int32_t third = MakeDriver();
    // The next handle continues from the highest one issued, never from the freed one.
    EXPECT_EQ(third, second + 1);
    // A freed handle stays unknown, so removing it a second time answers 0.
    EXPECT_EQ(DLLRemoveDeviceDriver(first), 0);
}

TEST_F(ExportTest, HandleZeroNamesTheOldestDriverObject) {
    const int32_t first = MakeDriver();
    const int32_t second = MakeDriver();
    // Handle 0 stands for the oldest live driver object: only the first gets mode 4.
    DLLSetConnectMode(0, 4);
    EXPECT_EQ(DLLGetConnectMode(first), 4);
    EXPECT_EQ(DLLGetConnectMode(second), 0);
    DLLRemoveDeviceDriver(first);
    std::erase(drivers_, first);
    // Once the oldest is removed, 0 falls through to the next oldest.
    DLLSetConnectMode(0, 2);
    EXPECT_EQ(DLLGetConnectMode(second), 2);
}

// No driver object here was given 12345, so each export must take the unknown-handle path.
TEST_F(ExportTest, UnknownHandleAnswersZeroAndWritesNothing) {
    const int32_t unknown = 12345;
    float energy = 7.0f;
    double when = 8.0;
    uint8_t negative = 9;
    tDeviceListElement element;
    // The 0xAB fill shows whether anything was written: an untouched uiHandle reads 0xABAB.
    std::memset(&element, 0xAB, sizeof element);
    tKivStatus status;
    std::memset(&status, 0xAB, sizeof status);
    uint8_t buffer[65] = {7};
    const uint16_t wide[] = {'x', 0};

    EXPECT_EQ(DLLRemoveDeviceDriver(unknown), 0);
    EXPECT_EQ(DLLKivConnect(unknown, 4096), 0);
    EXPECT_EQ(DLLKivDisconnect(unknown), 0);
    EXPECT_EQ(DLL_Is_Connected(unknown), 0);
    EXPECT_EQ(DLLGetConnectMode(unknown), 0);
    // The last-used setters answer -1 for an unknown handle; a known driver given null answers 0,
    // as the next test shows.
    EXPECT_EQ(DLLSetLastUsedSN(unknown, "A"), -1);
    EXPECT_EQ(DLLSetLastUsedTag(unknown, "A"), -1);
    EXPECT_EQ(DLL_If_NewDeviceListPresent(unknown), 0);
    EXPECT_EQ(DLLGetKivDeviceCount(unknown), 0);
    EXPECT_EQ(DLLGetKivDeviceList(unknown, &element), 0);
    EXPECT_EQ(DLLGetActConnectedDevice(unknown, &element), 0);
    EXPECT_EQ(DLLGetDataInFifoCount(unknown), 0);
    EXPECT_EQ(DLLGetDataFromFifo(unknown, &energy, &when, &negative), 0);
    EXPECT_EQ(DLLGetDroppedPulseCount(unknown), 0);
    EXPECT_EQ(DLL_If_NewKivStatusPresent(unknown), 0);
    EXPECT_EQ(DLLGetActKivStatus(unknown, &status), 0);
    EXPECT_EQ(DLL_If_NewKivPulseCounterPresent(unknown), 0);
    EXPECT_EQ(DLLGetActDeviceTime(unknown), 0.0);
    EXPECT_EQ(DLLSendNewTag(unknown, "x"), 0);
    EXPECT_EQ(DLLSendNewTagWide(unknown, wide), 0);
    EXPECT_EQ(DLLSendNewRange(unknown, 1), 0);
    EXPECT_EQ(DLLSendNewEnScaleFactor(unknown, 1.0f), 0);
    EXPECT_EQ(DLLSendNewDeviceTime(unknown, 40000.0), 0);
    EXPECT_EQ(DLLSendBuffer(unknown, buffer), 0);
    EXPECT_EQ(DLLGetDataInServiceFifoCount(unknown), 0);
    // Neither of these two returns anything; they are only called, and none of the outputs may
    // change.
    DLLSetMessageWndHandle(unknown, fds_[1]);
    DLLSetConnectMode(unknown, 1);

    EXPECT_EQ(energy, 7.0f);
    EXPECT_EQ(when, 8.0);
    EXPECT_EQ(negative, 9);
    EXPECT_EQ(element.uiHandle, 0xABAB);
    EXPECT_EQ(status.ucRange, 0xAB);
}

// A known driver with no meter: reads answer 0, outputs keep their values, and every null pointer
// is tolerated.
TEST_F(ExportTest, DriverWithoutMeterAnswersZeroAndToleratesNullPointers) {
    const int32_t driver = MakeDriver();
    float energy = 7.0f;
    double when = 8.0;
    uint8_t negative = 9;
    EXPECT_EQ(DLLGetKivDeviceCount(driver), 0);
    EXPECT_EQ(DLL_Is_Connected(driver), 0);
    EXPECT_EQ(DLLGetDataFromFifo(driver, &energy, &when, &negative), 0);
    EXPECT_EQ(energy, 7.0f);
    EXPECT_EQ(DLLGetActDeviceTime(driver), 0.0);
    EXPECT_EQ(DLLSendNewRange(driver, 1), 0);
    EXPECT_EQ(DLLSetLastUsedSN(driver, nullptr), 0);
    EXPECT_EQ(DLLSetLastUsedTag(driver, nullptr), 0);

    EXPECT_EQ(DLLGetKivDeviceList(driver, nullptr), 0);
    EXPECT_EQ(DLLGetActConnectedDevice(driver, nullptr), 0);
    EXPECT_EQ(DLLGetDataFromFifo(driver, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(DLLGetActKivStatus(driver, nullptr), 0);
    EXPECT_EQ(DLLGetActKivPulseCounter(driver, nullptr), 0);
    EXPECT_EQ(DLLGetActServiceState(driver, nullptr), 0);
    EXPECT_EQ(DLLGetDataFromServiceFifo(driver, nullptr), 0);
    EXPECT_EQ(DLLSendNewTag(driver, nullptr), 0);
    EXPECT_EQ(DLLSendNewTagWide(driver, nullptr), 0);
    EXPECT_EQ(DLLSendBuffer(driver, nullptr), 0);
    DLLGetVersion(nullptr, nullptr, nullptr, nullptr);
    // 12345 names no simulated meter, so the simulator calls refuse too.
    EXPECT_EQ(SorvikSimInjectReport(12345, nullptr, 64), 0);
    EXPECT_EQ(SorvikSimTakeOutputReport(12345, nullptr), 0);
}

TEST_F(ExportTest, VersionAndMessageNumber) {
    uint16_t major = 0, minor = 0, release = 9, build = 9;
    DLLGetVersion(&major, &minor, &release, &build);
    EXPECT_EQ(major, SORVIK_VERSION_MAJOR);
    EXPECT_EQ(minor, SORVIK_VERSION_MINOR);
    EXPECT_EQ(release, SORVIK_VERSION_RELEASE);
    EXPECT_EQ(build, ERGOLUX_BUILD_NUMBER);
    // The message number is the same on every call and never 0; each notification record carries
    // it.
    EXPECT_EQ(DLLGetMessageNumber(), DLLGetMessageNumber());
    EXPECT_NE(DLLGetMessageNumber(), 0u);
}

TEST_F(ExportTest, ConnectModeAboveFourIsIgnored) {
    const int32_t driver = MakeDriver();
    DLLSetConnectMode(driver, 4);
    // 5 and -1 are out of range and leave mode 4 in place.
    DLLSetConnectMode(driver, 5);
    DLLSetConnectMode(driver, -1);
    EXPECT_EQ(DLLGetConnectMode(driver), 4);
}

// Once the meter has settled, SORVIK_CONNECT_FIRST connects it by itself, and the mode then reads
// back as 3.
TEST_F(ExportTest, NewMeterSettlesThenModeOneConnectsItWithOneNotification) {
    const int32_t driver = MakeDriver();
    DLLSetConnectMode(driver, SORVIK_CONNECT_FIRST);
    Plug("SN-A", "Lab 1", 2, 4, 5);
    ASSERT_TRUE(WaitForNotification(ncDeviceList));
    EXPECT_EQ(DLL_Is_Connected(driver), 1);
    EXPECT_EQ(DLLGetConnectMode(driver), 3);
    // A test-and-clear flag: set after the list change, cleared by the first read.
    EXPECT_EQ(DLL_If_NewDeviceListPresent(driver), 1);
    EXPECT_EQ(DLL_If_NewDeviceListPresent(driver), 0);
    int deviceListNotes = 0;
    // Each record carries the message number and, as the lParam, the driver's handle; among them
    // is exactly one ncDeviceList.
    for (const auto& record : seen_) {
        EXPECT_EQ(record.uiMessage, DLLGetMessageNumber());
        EXPECT_EQ(record.iLParam, driver);
        deviceListNotes += record.uiWParam == ncDeviceList;
    }
    EXPECT_EQ(deviceListNotes, 1);

    const auto list = List(driver);
    ASSERT_EQ(list.size(), 1u);
    // The first meter discovered gets key 4096.
    EXPECT_EQ(list[0].uiHandle, 4096);
    EXPECT_EQ(list[0].ucConnected, 1);
    EXPECT_EQ(list[0].ucHWVersion, 2);
    EXPECT_EQ(list[0].ucMainVersion, 4);
    EXPECT_EQ(list[0].ucSubVersion, 5);
    EXPECT_STREQ(list[0].aucSerialNumber, "SN-A");
    EXPECT_STREQ(list[0].aucTag, "Lab 1");
    // The wide tag holds "Lab 1" as 16-bit units, so unit 4 is '1'.
    EXPECT_EQ(list[0].auiTagWide[4], '1');
    tDeviceListElement connected;
    ASSERT_EQ(DLLGetActConnectedDevice(driver, &connected), 1);
    // The connected-device record must match its list entry byte for byte.
    EXPECT_EQ(std::memcmp(&connected, &list[0], sizeof connected), 0);
}

TEST_F(ExportTest, MeterStaysPendingWhileTheSystemIsInstallingIt) {
    const int32_t driver = MakeDriver();
    const int32_t sim = Plug("SN-INST");
    // While the meter is marked as still being installed, the driver keeps it pending and leaves
    // it out of the count.
    SorvikSimSetInstalling(sim, 1);
    // Many more than five ticks: it must still be pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(DLLGetKivDeviceCount(driver), 0);
    SorvikSimSetInstalling(sim, 0);
    // Clearing the mark lets it settle and be counted.
    EXPECT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 1; }));
}

TEST_F(ExportTest, KeysFollowDiscoveryAndAReturningMeterGetsANewKey) {
    const int32_t driver = MakeDriver();
    const int32_t a = Plug("SN-1", "A");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 1; }));
    Plug("SN-2", "B");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 2; }));
    auto list = List(driver);
    EXPECT_EQ(list[0].uiHandle, 4096);
    // Keys are given in discovery order: 4096, then 4097.
    EXPECT_EQ(list[1].uiHandle, 4097);

    Unplug(a);
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 1; }));
    Plug("SN-1", "A");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 2; }));
    list = List(driver);
    EXPECT_STREQ(list[1].aucSerialNumber, "SN-1");
    // A replugged meter is new to the driver: it goes after SN-2 and gets 4098, not its old key.
    EXPECT_EQ(list[1].uiHandle, 4098);
}

// Mode 1 connects the first meter as soon as it is set; connecting another by key then sets what
// mode 3 follows.
TEST_F(ExportTest, ModeOneReconnectsTheSameMeterAfterReplugging) {
    const int32_t driver = MakeDriver();
    Plug("SN-OTHER");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 1; }));
    DLLSetConnectMode(driver, SORVIK_CONNECT_FIRST);
    ASSERT_EQ(DLL_Is_Connected(driver), 1);
    const int32_t mine = Plug("SN-MINE");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 2; }));
    // Connect the second by its key: mode 3 then follows its serial number.
    EXPECT_EQ(DLLKivConnect(driver, List(driver)[1].uiHandle), 1);
    Unplug(mine);
    // Unplugging disconnects; replugging the same serial connects it again without any call.
    ASSERT_TRUE(WaitFor([&] { return DLL_Is_Connected(driver) == 0; }));
    Plug("SN-MINE");
    ASSERT_TRUE(WaitFor([&] { return DLL_Is_Connected(driver) == 1; }));
    tDeviceListElement connected;
    ASSERT_EQ(DLLGetActConnectedDevice(driver, &connected), 1);
    EXPECT_STREQ(connected.aucSerialNumber, "SN-MINE");
}

// SORVIK_CONNECT_NOT_REFERENCE passes over a meter tagged "REFERENCE" and waits for another.
TEST_F(ExportTest, ModeFourSkipsMetersTaggedReference) {
    const int32_t driver = MakeDriver();
    Plug("SN-R", "REFERENCE");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 1; }));
    DLLSetConnectMode(driver, SORVIK_CONNECT_NOT_REFERENCE);
    EXPECT_EQ(DLL_Is_Connected(driver), 0);
    Plug("SN-W", "Work");
    ASSERT_TRUE(WaitFor([&] { return DLL_Is_Connected(driver) == 1; }));
    tDeviceListElement connected;
    DLLGetActConnectedDevice(driver, &connected);
    EXPECT_STREQ(connected.aucTag, "Work");
    // Unlike mode 1, this mode stays at 4 after connecting.
    EXPECT_EQ(DLLGetConnectMode(driver), 4);
}

TEST_F(ExportTest, ModesTwoAndThreeConnectByLastUsedTagAndSerial) {
    const int32_t driver = MakeDriver();
    Plug("SN-X", "Alpha");
    Plug("SN-Y", "Beta");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 2; }));
    DLLSetConnectMode(driver, SORVIK_CONNECT_LAST_TAG);
    // With no last-used tag yet, mode 2 has nothing to match.
    EXPECT_EQ(DLL_Is_Connected(driver), 0);
    // Setting the tag connects the matching meter before the call returns; no wait is needed, and
    // the mode turns to 3.
    EXPECT_EQ(DLLSetLastUsedTag(driver, "Beta"), 1);
    tDeviceListElement connected;
    DLLGetActConnectedDevice(driver, &connected);
    EXPECT_STREQ(connected.aucSerialNumber, "SN-Y");
    EXPECT_EQ(DLLGetConnectMode(driver), 3);

    EXPECT_EQ(DLLKivDisconnect(driver), 1);
    // Under mode 3, setting a last-used serial connects that meter straight away.
    EXPECT_EQ(DLLSetLastUsedSN(driver, "SN-X"), 1);
    DLLGetActConnectedDevice(driver, &connected);
    EXPECT_STREQ(connected.aucSerialNumber, "SN-X");
}

TEST_F(ExportTest, ConnectWithKeyZeroDisconnectsAndTheSameKeyReconnectsWithEmptyQueue) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-Q");
    const uint16_t key = List(driver)[0].uiHandle;
    // One pulse in the queue.
    const std::vector<uint8_t> pulse = OnePulseReport(1000.0f);
    // The injected pulse report puts exactly one pulse in the queue.
    ASSERT_EQ(SorvikSimInjectReport(sim, pulse.data(), 64), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) == 1; }));

    // Connecting the meter that is already connected succeeds and empties the queue.
    EXPECT_EQ(DLLKivConnect(driver, key), 1);
    EXPECT_EQ(DLLGetDataInFifoCount(driver), 0);
    Drain();
    // Key 0 answers 0 but disconnects the meter and posts ncDeviceList.
    EXPECT_EQ(DLLKivConnect(driver, 0), 0);
    EXPECT_EQ(DLL_Is_Connected(driver), 0);
    EXPECT_TRUE(WaitForNotification(ncDeviceList));
}

// The list copy is capped at the count this driver reported last.
TEST_F(ExportTest, DeviceListNeverExceedsTheLastCount) {
    const int32_t driver = MakeDriver();
    Plug("SN-1");
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(driver) == 1; }));
    // A second meter arrives between count and list: the caller's array has room for one.
    Plug("SN-2");
    // A second driver object confirms the library now sees both meters, while driver's last count
    // is still 1.
    const int32_t observer = MakeDriver(false);
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(observer) == 2; }));
    ASSERT_TRUE(WaitFor([&] {
        tDeviceListElement probe[2];
        return DLLGetKivDeviceList(observer, probe) == 2;
    }));
    tDeviceListElement list[2];
    std::memset(list, 0xCD, sizeof list);
    // Only one record is written; the 0xCD fill shows list[1] untouched.
    EXPECT_EQ(DLLGetKivDeviceList(driver, list), 1);
    EXPECT_EQ(list[1].uiHandle, 0xCDCD);
}

TEST_F(ExportTest, InjectedReportsReachTheQueueAndRecordsInOrder) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-INJ");
    const auto status = StatusReport(0x08 | 2, 95, 196608 + 3600);
    ASSERT_EQ(SorvikSimInjectReport(sim, status.data(), 64), 1);
    ASSERT_TRUE(WaitForNotification(ncStatus));
    tKivStatus record;
    ASSERT_EQ(DLLGetActKivStatus(driver, &record), 1);
    EXPECT_EQ(record.ucRange, 2);
    EXPECT_EQ(record.ucAutoRange, 1);
    EXPECT_FLOAT_EQ(record.fFrequency, 9.5f);
    EXPECT_FLOAT_EQ(record.fScaleFactor, 1.0f);
    EXPECT_EQ(DLL_If_NewKivStatusPresent(driver), 1);
    // The device time is day 39448 plus seconds / 86400: 200208 s gives 39448 + 2.3172… ≈
    // 39450.317.
    EXPECT_NEAR(DLLGetActDeviceTime(driver), 39448.0 + (196608 + 3600) / 86400.0, 1e-9);
    // Service notifications only in service mode.
    for (const auto& note : seen_) EXPECT_LT(note.uiWParam, 0x2000u);

    // A report with 0xB0 in byte 0 carries the pulse counters; byte 1 = 5 reads back as
    // auiCount[0].
    std::vector<uint8_t> counter(64, 0);
    counter[0] = 0xB0;
    counter[1] = 5;
    ASSERT_EQ(SorvikSimInjectReport(sim, counter.data(), 64), 1);
    ASSERT_TRUE(WaitForNotification(ncPulseCounter));
    tKivPulseCounter counts;
    ASSERT_EQ(DLLGetActKivPulseCounter(driver, &counts), 1);
    EXPECT_EQ(counts.auiCount[0], 5u);
}

TEST_F(ExportTest, ServiceModeQueuesServiceItemsAndPostsServiceNotifications) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-SVC");
    // The working mode is set for the whole library, not per handle; this code turns service mode
    // on.
    DLLSetWorkingMode(SORVIK_SERVICE_MODE_CODE);
    std::vector<uint8_t> b8(64, 0);
    b8[0] = 0xB8;
    b8[1] = 3;
    ASSERT_EQ(SorvikSimInjectReport(sim, b8.data(), 64), 1);
    EXPECT_TRUE(WaitForNotification(ncServiceData));
    // In service mode a 0xB8 report lands in the service queue, tagged SORVIK_SERVICE_ITEM_B8.
    EXPECT_EQ(DLLGetDataInServiceFifoCount(driver), 1);
    tKivServiceItem item;
    ASSERT_EQ(DLLGetDataFromServiceFifo(driver, &item), 1);
    EXPECT_EQ(item.uiKind, SORVIK_SERVICE_ITEM_B8);

    DLLSetWorkingMode(1);  // any other code switches it off
    ASSERT_EQ(SorvikSimInjectReport(sim, b8.data(), 64), 1);
    // The status report behind the second 0xB8 report is a marker: once ncStatus arrives, the 0xB8
    // report has already been handled.
    const auto status = StatusReport(1, 10, 196608 + 7);
    ASSERT_EQ(SorvikSimInjectReport(sim, status.data(), 64), 1);
    ASSERT_TRUE(WaitForNotification(ncStatus));  // reports are handled in order
    EXPECT_EQ(DLLGetDataInServiceFifoCount(driver), 0);
    for (size_t i = seenChecked_; i < seen_.size(); ++i) EXPECT_LT(seen_[i].uiWParam, 0x2000u);
}

TEST_F(ExportTest, CommandsReachTheMeterAsOutputReports) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-CMD");
    uint8_t out[65];
    // Empties whatever output reports connecting produced, so the next take sees only this test's
    // commands.
    while (SorvikSimTakeOutputReport(sim, out)) {
    }
    // Only the low byte of the range reaches the report: 0x104 is sent as 4.
    EXPECT_EQ(DLLSendNewRange(driver, 0x104), 1);
    ASSERT_EQ(SorvikSimTakeOutputReport(sim, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'L');
    EXPECT_EQ(out[2], 'Q');
    EXPECT_EQ(out[3], 4);

    EXPECT_EQ(DLLSendNewTag(driver, "Bench 7"), 1);
    ASSERT_EQ(SorvikSimTakeOutputReport(sim, out), 1);
    // The tag goes out as two-byte units from byte 3: 'B' then a zero high byte, and '7', the
    // seventh unit, at byte 3 + 2 × 6 = 15.
    EXPECT_EQ(out[2], 'R');
    EXPECT_EQ(out[3], 'B');
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[15], '7');

    uint8_t buffer[65] = {7, 'L', 'Z', 1, 2};
    EXPECT_EQ(DLLSendBuffer(driver, buffer), 1);
    // The caller's buffer is changed too: its first byte is set to 0 before it is sent.
    EXPECT_EQ(buffer[0], 0);
    ASSERT_EQ(SorvikSimTakeOutputReport(sim, out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 'Z');
    EXPECT_EQ(out[4], 2);

    SorvikSimSetWriteFails(sim, 1);
    // When the write fails the command answers 0, and no output report is left behind.
    EXPECT_EQ(DLLSendNewEnScaleFactor(driver, 2.0f), 0);
    EXPECT_EQ(SorvikSimTakeOutputReport(sim, out), 0);
}

TEST_F(ExportTest, MeterWithInvalidClockGetsTheComputersTime) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-CLK");
    uint8_t out[65];
    while (SorvikSimTakeOutputReport(sim, out)) {
    }
    // 12 seconds is below the lowest valid count (196608), so the library answers with a clock
    // command.
    const auto status = StatusReport(1, 0, 12);
    ASSERT_EQ(SorvikSimInjectReport(sim, status.data(), 64), 1);
    ASSERT_TRUE(WaitFor([&] { return SorvikSimTakeOutputReport(sim, out) == 1; }));
    EXPECT_EQ(out[1], 'L');
    EXPECT_EQ(out[2], 'S');
}

TEST_F(ExportTest, UnpluggingTheConnectedMeterDisconnectsIt) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-GONE");
    ASSERT_EQ(SorvikSimStartStream(sim, 5000.0, 10.0, 1.0), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) > 0; }));
    Unplug(sim);
    // Whether this answers 0 or 1 depends on timing, so only its return within the test's limit is
    // checked.
    DLLSendNewRange(driver, 1);  // a command to a meter that has just gone: 0, no hang
    ASSERT_TRUE(WaitFor([&] { return DLL_Is_Connected(driver) == 0; }));
    EXPECT_TRUE(WaitForNotification(ncDeviceList));
    EXPECT_EQ(DLLGetKivDeviceCount(driver), 0);
    EXPECT_EQ(DLLSendNewRange(driver, 1), 0);
    // Losing the meter also empties its queue.
    EXPECT_EQ(DLLGetDataInFifoCount(driver), 0);
}

TEST_F(ExportTest, ClosedReaderAndFullPipeNeitherKillNorBlock) {
    // The process keeps SIGPIPE's default action (terminate): surviving is the test.
    struct sigaction current {};
    // The default action is checked first; if it were changed, surviving would prove nothing.
    sigaction(SIGPIPE, nullptr, &current);
    ASSERT_EQ(current.sa_handler, SIG_DFL);

    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-PIPE");
    // Fill the pipe completely, then make the library post from this thread and the read thread.
    const uint8_t filler[4096] = {};
    // Writes until the pipe refuses more, which ends the loop; from then on every post finds it
    // full.
    while (write(fds_[1], filler, sizeof filler) > 0) {
    }
    ASSERT_EQ(SorvikSimStartStream(sim, 2000.0, 1.0, 1.0), 1);
    EXPECT_EQ(DLLKivDisconnect(driver), 1);  // posts ncDeviceList into the full pipe
    EXPECT_EQ(DLLKivConnect(driver, List(driver)[0].uiHandle), 1);

    close(fds_[0]);
    fds_[0] = -1;
    // With no reader, each write fails with EPIPE.
    EXPECT_EQ(DLLKivDisconnect(driver), 1);  // reader gone: EPIPE on this thread
    EXPECT_EQ(DLLKivConnect(driver, List(driver)[0].uiHandle), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) > 10; }));  // read thread posted too
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE raised while blocked would stay pending here; none may be.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// ncData is posted once and not again until the queue is looked at.
TEST_F(ExportTest, OneDataNotificationStandsForAllPulsesUntilTheQueueIsRead) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-NOTE");
    const std::vector<uint8_t> pulse = OnePulseReport();
    ASSERT_EQ(SorvikSimInjectReport(sim, pulse.data(), 64), 1);
    ASSERT_TRUE(WaitForNotification(ncData));
    // Fifty more pulse reports, then a pulse-counter report: reports are handled in order, so
    // when its ncPulseCounter arrives all fifty were decoded, and none of them posted ncData again.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(SorvikSimInjectReport(sim, pulse.data(), 64), 1);
    std::vector<uint8_t> counter(64, 0);
    counter[0] = 0xB0;
    counter[1] = 1;
    ASSERT_EQ(SorvikSimInjectReport(sim, counter.data(), 64), 1);
    ASSERT_TRUE(WaitForNotification(ncPulseCounter));
    int dataNotes = 0;
    for (const auto& record : seen_) dataNotes += record.uiWParam == ncData;
    // The first pulse's notification is the only ncData, though 51 pulses are queued.
    EXPECT_EQ(dataNotes, 1);
    // Looking at the queue re-arms it.
    EXPECT_EQ(DLLGetDataInFifoCount(driver), 51);
    ASSERT_EQ(SorvikSimInjectReport(sim, pulse.data(), 64), 1);
    EXPECT_TRUE(WaitForNotification(ncData));
}

TEST_F(ExportTest, DataNotificationDroppedByAFullPipeIsPostedWithTheNextPulses) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-FULL");
    const std::vector<uint8_t> pulse = OnePulseReport();
    std::vector<uint8_t> counter(64, 0);
    counter[0] = 0xB0;
    // A pulse report while the pipe is full: its ncData is lost. The pulse-counter report behind
    // it shows when it has been decoded (reports are handled in order).
    const uint8_t filler[4096] = {};
    while (write(fds_[1], filler, sizeof filler) > 0) {
    }
    ASSERT_EQ(SorvikSimInjectReport(sim, pulse.data(), 64), 1);
    counter[1] = 1;
    ASSERT_EQ(SorvikSimInjectReport(sim, counter.data(), 64), 1);
    tKivPulseCounter counts{};
    // The counter reaching 1 shows that the pulse report ahead of it has been decoded.
    ASSERT_TRUE(WaitFor([&] { return DLLGetActKivPulseCounter(driver, &counts) == 1 && counts.auiCount[0] == 1; }));
    // The application empties the pipe without finding ncData, so it does not look at the queue;
    // the next pulses must announce themselves, or every pulse would wait unseen.
    uint8_t sink[4096];
    // Drains the pipe down to EAGAIN, leaving room for the next post.
    while (read(fds_[0], sink, sizeof sink) > 0) {
    }
    ASSERT_EQ(SorvikSimInjectReport(sim, pulse.data(), 64), 1);
    EXPECT_TRUE(WaitForNotification(ncData));
}

TEST_F(ExportTest, RemovingADriverWhileStreamingStopsItsThreads) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-RM");
    ASSERT_EQ(SorvikSimStartStream(sim, 100000.0, 50.0, 5.0), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) > 1000; }));
    // Removal while streaming still succeeds and stops the driver's threads; the handle is unknown
    // afterwards.
    EXPECT_EQ(DLLRemoveDeviceDriver(driver), 1);
    std::erase(drivers_, driver);
    EXPECT_EQ(DLL_Is_Connected(driver), 0);
    // The meter is free again for another driver object.
    const int32_t next = MakeDriver();
    // The meter is released and shows up for a new driver object.
    EXPECT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(next) == 1; }));
    EXPECT_EQ(DLLKivConnect(next, List(next)[0].uiHandle), 1);
}

TEST_F(ExportTest, AMeterIsConnectedToOneDriverObjectAtATime) {
    const int32_t first = MakeDriver();
    PlugAndConnect(first, "SN-EXCL");
    const int32_t second = MakeDriver();
    ASSERT_TRUE(WaitFor([&] { return DLLGetKivDeviceCount(second) == 1; }));
    // The second driver lists the meter but cannot connect it while the first holds it, and the
    // first keeps its connection.
    EXPECT_EQ(DLLKivConnect(second, List(second)[0].uiHandle), 0);
    EXPECT_EQ(DLL_Is_Connected(first), 1);
}

}  // namespace
}  // namespace sorvik_test
