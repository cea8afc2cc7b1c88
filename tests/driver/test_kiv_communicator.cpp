// The communicator decoding byte fixtures of the meter's reports, with a recording host.
#include "kiv_communicator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hid_backend.h"
#include "kiv_protocol.h"

namespace sorvik {
namespace {

using namespace protocol;

// Host used by the tests. Each Notify mask is appended to masks in order. IsServiceMode answers
// from a field the tests flip. UpdateConnectedRecord runs the callback directly on its own entry
// and returns the mask the callback gives.
class RecordingHost : public ICommunicatorHost {
public:
    void Notify(TChangeMask mask) override { masks.push_back(mask); }
    bool IsServiceMode() const override { return serviceMode; }
    // The communicator argument is ignored, so every communicator built on one host edits the same
    // entry.
    TChangeMask UpdateConnectedRecord(const TKIVCommunicator*,
                                      const std::function<TChangeMask(tDeviceListElement&)>& update) override {
        return update(entry);
    }
    std::vector<TChangeMask> masks;
    bool serviceMode = false;
    // Value-initialised to zeros. The fixture's constructor seeds it, and tests read its tag and
    // version fields after HandleReport to see what a status report changed.
    alignas(8) tDeviceListElement entry{};
};

// Device that does no I/O. Both callbacks are discarded, so no report ever arrives through it;
// tests feed reports straight to HandleReport. Every Write is kept in writes.
class RecordingDevice : public IHidDevice {
public:
    const std::string& Path() const override { return path; }
    bool IsCheckedOut() const override { return true; }
    bool IsOpenForWrite() const override { return true; }
    bool SetInputBufferCount(int) override { return true; }
    void SetUnplugCallback(std::function<void()>) override {}
    void SetDataCallback(ReportCallback) override {}
    void CheckIn() override {}
    // The bytes are recorded before fail is consulted, so a failed write still shows up in writes.
    bool Write(const uint8_t* report, size_t length) override {
        writes.emplace_back(report, report + length);
        return !fail;
    }
    std::string path = "test:0";
    std::vector<std::vector<uint8_t>> writes;
    bool fail = false;
};

// A 64-byte report of the given type; fields are filled by the tests.
std::vector<uint8_t> Report(uint8_t type) {
    // Zero-filled so that any field a test does not set reads as zero. Byte 0 is the type byte
    // that HandleReport switches on.
    std::vector<uint8_t> data(kReportDataSize, 0);
    data[0] = type;
    return data;
}

// The default clock is 3600 s past 196608, which is the lowest block stamp the discard cases
// accept. Seconds of 100 make an invalid clock, and the clock test uses that.
std::vector<uint8_t> StatusReport(int32_t clockSeconds = 196608 + 3600) {
    auto data = Report(kStatusReport);
    data[1] = 1;  // hardware, main, sub version
    data[2] = 2;
    data[3] = 3;
    WriteTimeStamp(&data[8], MeterTimeStamp{0, clockSeconds});
    return data;
}

// Entry index i starts at kPulseEntryOffset + kPulseEntrySize * i: a float raw energy, then a
// 16-bit millisecond delta at +4. The index is not checked against the buffer, so callers stay
// below eight.
void PutPulse(std::vector<uint8_t>& data, int index, float raw, uint16_t deltaMs) {
    WriteF32(&data[kPulseEntryOffset + kPulseEntrySize * index], raw);
    WriteU16(&data[kPulseEntryOffset + kPulseEntrySize * index + 4], deltaMs);
}

// Writes the block stamp at byte 1, the range byte at 13 and the entry count at 14, taken from the
// list size. Tests overwrite byte 14 afterwards to announce more entries than they filled.
std::vector<uint8_t> PulseReport(uint8_t rangeByte, std::initializer_list<std::pair<float, uint16_t>> pulses,
                                 int32_t seconds = 196608, uint16_t ms = 250) {
    auto data = Report(kPulseDataReport);
    WriteTimeStamp(&data[1], MeterTimeStamp{ms, seconds});
    data[13] = rangeByte;
    data[14] = static_cast<uint8_t>(pulses.size());
    int i = 0;
    for (const auto& [raw, delta] : pulses) PutPulse(data, i++, raw, delta);
    return data;
}

// Seeds the entry with the serial, the tag "ABC" in wide and narrow form, and versions 1, 2, 3.
// These match StatusReport's version bytes, so a status report carrying tag "ABC" changes no
// device-list field.
class KivCommunicatorTest : public ::testing::Test {
protected:
    KivCommunicatorTest() {
        std::strcpy(host.entry.aucSerialNumber, "SN123");
        const char16_t tag[] = u"ABC";
        // Only three wide characters are copied. The slot after them is still zero from entry{},
        // so the wide tag ends there.
        for (int i = 0; i < 3; ++i) host.entry.auiTagWide[i] = tag[i];
        std::strcpy(host.entry.aucTag, "ABC");
        host.entry.ucHWVersion = 1;
        host.entry.ucMainVersion = 2;
        host.entry.ucSubVersion = 3;
    }
    // Always hands over the vector's full length. Tests that need a shorter delivery call
    // HandleReport themselves on a buffer of exactly that size.
    TChangeMask Handle(const std::vector<uint8_t>& data) { return communicator.HandleReport(data.data(), data.size()); }

    RecordingHost host;
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    // Declared after host and device, so both are built before the communicator that takes them.
    TKIVCommunicator communicator{host, device};
};

TEST_F(KivCommunicatorTest, FirstStatusReportChangesRawBytesAndClockOnly) {
    auto data = StatusReport();
    // Tag "ABC" as the entry has it: no device-list change.
    WriteU16(&data[20], 'A');
    WriteU16(&data[22], 'B');
    WriteU16(&data[24], 'C');
    const TChangeMask mask = Handle(data);
    // There is no chDeviceList bit because tag and versions equal the seeded entry. Notify is
    // called once, for this first report.
    EXPECT_EQ(mask, chServiceRaw | chServiceFlags | chServiceClock);
    ASSERT_EQ(host.masks.size(), 1u);
    tKivServiceState state;
    communicator.CopyServiceState(state);
    EXPECT_EQ(state.ucRawRange, 0);
    EXPECT_EQ(state.ucRawStatus5, 0);
    // Worked: 196608 + 3600 = 200208 s, and 200208 / 86400 ≈ 2.31722 days after kMeterEpoch.
    EXPECT_NEAR(communicator.Clock(), kMeterEpoch + (196608 + 3600) / 86400.0, 1e-9);
    // The same report again: only the clock reading counts, as every valid one does.
    EXPECT_EQ(Handle(data), chServiceClock);
}

TEST_F(KivCommunicatorTest, StatusReportFillsTheStatusRecord) {
    auto data = StatusReport();
    data[4] = 0x80 | 0x08 | 3;     // range 3, automatic, bits 6-7 = 2
    data[5] = 0x21;                // mode bits, bit 5
    data[6] = 0x80 | 0x40 | 0x02;  // attention, bit 6, bits 0-1 = 2
    WriteU16(&data[14], 123);
    WriteF32(&data[16], 1.5f);
    data[60] = 7;
    const TChangeMask mask = Handle(data);
    EXPECT_TRUE(mask & chStatus);
    EXPECT_TRUE(mask & chServiceValues);
    tKivStatus status;
    communicator.CopyStatus(status);
    EXPECT_FLOAT_EQ(status.fFrequency, 12.0f);
    EXPECT_FLOAT_EQ(status.fScaleFactor, 1.5f);
    EXPECT_EQ(status.ucRange, 3);
    EXPECT_EQ(status.ucAutoRange, 1);
    EXPECT_EQ(status.ucModeBits, 1);
    EXPECT_EQ(status.ucAttention, 1);
    tKivServiceState state;
    communicator.CopyServiceState(state);
    EXPECT_EQ(state.ucRangeBits67, 2);
    EXPECT_EQ(state.ucStatus6Bits01, 2);
    EXPECT_EQ(state.ucStatus6Bit6, 1);
    EXPECT_EQ(state.aucStatus5Bits4to7[1], 1);  // bit 5
    EXPECT_EQ(state.aucStatus60to62[0], 7);
}

// Byte 24 stays zero, so the wide tag ends after "AB". The entry's third wide slot is cleared and
// the narrow tag shrinks to match.
TEST_F(KivCommunicatorTest, ShorterTagInStatusReportReplacesBothTagFields) {
    auto data = StatusReport();
    WriteU16(&data[20], 'A');
    WriteU16(&data[22], 'B');
    EXPECT_TRUE(Handle(data) & chDeviceList);
    EXPECT_EQ(host.entry.auiTagWide[1], 'B');
    EXPECT_EQ(host.entry.auiTagWide[2], 0);
    EXPECT_STREQ(host.entry.aucTag, "AB");
}

// The tag bytes repeat "ABC", so chDeviceList comes from the main-version byte alone.
TEST_F(KivCommunicatorTest, StatusReportTakesNewVersionBytes) {
    auto data = StatusReport();
    WriteU16(&data[20], 'A');
    WriteU16(&data[22], 'B');
    WriteU16(&data[24], 'C');
    data[2] = 9;
    EXPECT_TRUE(Handle(data) & chDeviceList);
    EXPECT_EQ(host.entry.ucMainVersion, 9);
}

// A clock of 100 s is invalid, and the communicator answers it by writing one command with 'L',
// 'S' in bytes 1 and 2 and a time stamp from byte 3.
TEST_F(KivCommunicatorTest, InvalidMeterClockGetsTheComputersTimeUnlessAttention) {
    auto data = StatusReport(/*clockSeconds=*/100);
    Handle(data);
    ASSERT_EQ(device->writes.size(), 1u);
    EXPECT_EQ(device->writes[0][1], 'L');
    EXPECT_EQ(device->writes[0][2], 'S');
    const double sent = ToDateTime(ReadTimeStamp(&device->writes[0][3]));
    // The tolerance is one minute expressed in days, since both values are date-times counted in
    // days.
    EXPECT_NEAR(sent, LocalNowDateTime(), 60.0 / 86400.0);

    // With the attention bit set in byte 6, the same invalid clock produces no further write.
    data[6] = 0x80;  // attention
    Handle(data);
    EXPECT_EQ(device->writes.size(), 1u);
}

// Worked: the block stamp is 196608 s plus 250 ms. The deltas add up, so the first pulse lands 250
// + 100 = 350 ms past the base and the second 350 + 400 = 750 ms past it.
TEST_F(KivCommunicatorTest, PulseTimesFollowTheBlockStampAndDeltas) {
    const TChangeMask mask = Handle(PulseReport(1, {{1234.5f, 100}, {-500.0f, 400}}));
    EXPECT_TRUE(mask & chData);
    EXPECT_TRUE(mask & chServiceData);
    ASSERT_EQ(communicator.PulseCount(), 2u);
    const double base = 39450.0 + (6 * 3600 + 36 * 60 + 48) / 86400.0;  // 3 Jan 2008 06:36:48
    float energy;
    double when;
    uint8_t negative;
    ASSERT_TRUE(communicator.TakePulse(energy, when, negative));
    EXPECT_FLOAT_EQ(energy, 1.234f);
    EXPECT_EQ(negative, 0);
    EXPECT_NEAR((when - base) * 86400.0, 0.350, 1e-6);
    ASSERT_TRUE(communicator.TakePulse(energy, when, negative));
    // A negative raw value comes back as its magnitude, with negative set to 1.
    EXPECT_FLOAT_EQ(energy, 0.5f);
    EXPECT_EQ(negative, 1);
    EXPECT_NEAR((when - base) * 86400.0, 0.750, 1e-6);
    EXPECT_FALSE(communicator.TakePulse(energy, when, negative));
}

TEST_F(KivCommunicatorTest, PulsesAreScaledWithTheRangeTheirReportCarries) {
    // Range byte 0x08 | 3. Besides scaling this pulse, it also shows up as range 3 in the status
    // record.
    Handle(PulseReport(0x08 | 3, {{123456.0f, 0}}));
    tKivStatus status;
    communicator.CopyStatus(status);
    EXPECT_EQ(status.ucRange, 3);
    float energy;
    double when;
    uint8_t negative;
    ASSERT_TRUE(communicator.TakePulse(energy, when, negative));
    EXPECT_FLOAT_EQ(energy, 123.46f);
}

// Five seconds is below the valid stamp, so the one entry is not queued. The discard cases count
// such entries as dropped, yet chData is still set.
TEST_F(KivCommunicatorTest, InvalidBlockStampLosesPulsesButStillSignalsData) {
    const TChangeMask mask = Handle(PulseReport(1, {{1000.0f, 1}}, /*seconds=*/5));
    EXPECT_TRUE(mask & chData);
    EXPECT_EQ(communicator.PulseCount(), 0u);
}

TEST_F(KivCommunicatorTest, ReportWithoutPulsesSignalsNoData) { EXPECT_FALSE(Handle(PulseReport(1, {})) & chData); }

TEST_F(KivCommunicatorTest, FullPulseQueueDropsTheOldestAndCountsIt) {
    // 12501 reports of 8 pulses = 100008 pulses; energies number the pulses (range 1: raw/1000).
    for (int r = 0; r < 12501; ++r) {
        auto data = PulseReport(1, {});
        data[14] = 8;
        for (int k = 0; k < 8; ++k) PutPulse(data, k, static_cast<float>((r * 8 + k) * 1000), 0);
        Handle(data);
    }
    // The count stops at 100000, so the 100008 pushed leave 8 over. Those are the 8 oldest, and
    // energy 8000 / 1000 = 8 is the first left.
    EXPECT_EQ(communicator.PulseCount(), 100000u);
    EXPECT_EQ(communicator.DroppedPulseCount(), 8u);
    float energy;
    double when;
    uint8_t negative;
    ASSERT_TRUE(communicator.TakePulse(energy, when, negative));
    EXPECT_FLOAT_EQ(energy, 8.0f);  // the ninth pulse ever pushed
}

// Every pulse a pulse-data report announces is either queued or counted as dropped: the full
// queue drops the oldest, an invalid block time stamp loses all entries, a report cut short loses
// the entries it does not hold whole. Each case feeds its reports, each copied into a buffer of
// exactly its delivered length, to a fresh communicator as the read thread does.
TEST(KivCommunicatorDiscardTest, EveryPulseIsQueuedOrCountedAsDropped) {
    // length is how many bytes the communicator is given. It may be shorter or longer than
    // data.size().
    struct Fixture {
        std::vector<uint8_t> data;
        size_t length;
    };
    // Eight entries with raw energies 1000 to 8000 and 1 ms deltas, under the given block stamp.
    auto eight = [](int32_t seconds) {
        auto data = PulseReport(1, {}, seconds);
        data[14] = 8;
        for (int k = 0; k < 8; ++k) PutPulse(data, k, 1000.0f * static_cast<float>(k + 1), 1);
        return data;
    };
    // Only eight entries are filled whatever count is announced. The cases show a 64-byte report
    // yields at most eight pulses, and the rest of the announced count is dropped.
    auto announcing = [&](uint8_t count) {
        auto data = eight(196608);
        data[14] = count;
        return data;
    };
    // Pads with 0x3F past 64 bytes. The cases show the extra bytes are not decoded as entries: 200
    // announced in 120 bytes still queues 8 and drops 192.
    auto delivered = [&](uint8_t count, size_t length) {
        auto data = announcing(count);
        data.resize(length, 0x3F);
        return data;
    };
    struct Case {
        const char* name;
        std::vector<Fixture> reports;
        size_t prefill;  // pulses queued before the reports (8 per report)
        size_t queued;   // pulses waiting afterwards
        uint64_t dropped;
    };
    // Worked, for "losses add up": invalid stamp drops 8; cut at 30 bytes holds (30 − 15) / 6 = 2
    // whole entries, queuing 2 and dropping 6; the valid report queues 8; announcing nine queues 8
    // and drops 1. That gives 18 queued and 15 dropped.
    const Case cases[] = {
        {"whole valid report", {{eight(196608), 64}}, 0, 8, 0},
        {"no entries", {{PulseReport(1, {}), 64}}, 0, 0, 0},
        {"invalid block stamp", {{eight(5), 64}}, 0, 0, 8},
        {"negative block stamp", {{eight(-196608), 64}}, 0, 0, 8},
        {"stamp one second before valid", {{eight(196607), 64}}, 0, 0, 8},
        {"cut after two and a half entries", {{eight(196608), 30}}, 0, 2, 6},
        {"cut inside the first entry", {{eight(196608), 20}}, 0, 0, 8},
        {"header only", {{eight(196608), 15}}, 0, 0, 8},
        {"count byte not delivered", {{eight(196608), 14}}, 0, 0, 0},
        {"cut and invalid", {{eight(5), 30}}, 0, 0, 8},
        {"more announced than a report holds", {{announcing(200), 64}}, 0, 8, 192},
        {"delivery longer than a report", {{delivered(200, 120), 120}}, 0, 8, 192},
        {"longer delivery announcing nine", {{delivered(9, 70), 70}}, 0, 8, 1},
        {"full queue", {{eight(196608), 64}}, SORVIK_QUEUE_CAPACITY, SORVIK_QUEUE_CAPACITY, 8},
        {"full queue and a cut report", {{eight(196608), 30}}, SORVIK_QUEUE_CAPACITY, SORVIK_QUEUE_CAPACITY, 8},
        {"losses add up", {{eight(5), 64}, {eight(196608), 30}, {eight(196608), 64}, {announcing(9), 64}}, 0, 18, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        // A null device is enough because HandleReport sends nothing here. A fresh host and
        // communicator per case start both counts at zero.
        TKIVCommunicator communicator(host, nullptr);
        const auto filler = eight(196608);
        // Steps of eight reach exactly prefill when it is a multiple of eight. The assert confirms
        // that filling the queue to capacity drops nothing.
        for (size_t n = 0; n < c.prefill; n += 8) communicator.HandleReport(filler.data(), filler.size());
        ASSERT_EQ(communicator.DroppedPulseCount(), 0u);
        for (const auto& report : c.reports) {
            // A heap copy of exactly the delivered length, so a read past it leaves the
            // allocation.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[report.length]);
            std::memcpy(exact.get(), report.data.data(), report.length);
            communicator.HandleReport(exact.get(), report.length);
        }
        EXPECT_EQ(communicator.PulseCount(), c.queued);
        EXPECT_EQ(communicator.DroppedPulseCount(), c.dropped);
    }
}

TEST_F(KivCommunicatorTest, TakePulsesCopiesTheOldestInOrderAcrossTheRingsEnd) {
    // Fill the ring to within three of its end, take all, then queue 8 more: they wrap.
    auto report = PulseReport(1, {});
    report[14] = 8;
    // Eight-pulse reports until another would pass capacity − 3, then one of five to land there.
    // With 100000, that is 12499 reports (99992 pulses) plus 5, giving 99997.
    for (size_t n = 0; n + 8 <= SORVIK_QUEUE_CAPACITY - 3; n += 8) Handle(report);
    report[14] = 5;
    Handle(report);
    report[14] = 8;
    ASSERT_EQ(communicator.PulseCount(), SORVIK_QUEUE_CAPACITY - 3);
    std::vector<float> energies(SORVIK_QUEUE_CAPACITY);
    std::vector<double> times(SORVIK_QUEUE_CAPACITY);
    std::vector<uint8_t> negatives(SORVIK_QUEUE_CAPACITY);
    const size_t first = communicator.PulseCount();
    // Taking everything leaves the read position three slots before the ring's end, so the next
    // eight pulses fill those three and wrap five to the start.
    EXPECT_EQ(communicator.TakePulses(energies.data(), times.data(), negatives.data(), SORVIK_QUEUE_CAPACITY), first);
    // Magnitudes k + 1 with odd k negative and 10 ms deltas, so order, sign flags and spacing can
    // each be checked.
    for (int k = 0; k < 8; ++k) PutPulse(report, k, (k % 2 ? -1000.0f : 1000.0f) * static_cast<float>(k + 1), 10);
    Handle(report);
    // 7 is neither 0 nor 1, so a flag written past the taken count would show.
    std::fill(negatives.begin(), negatives.end(), 7);
    // The first five span the wrap: three from the ring's end and two from its start.
    EXPECT_EQ(communicator.TakePulses(energies.data(), times.data(), negatives.data(), 5), 5u);
    EXPECT_EQ(communicator.TakePulses(energies.data() + 5, times.data() + 5, negatives.data() + 5, 100), 3u);
    EXPECT_EQ(negatives[8], 7);  // nothing written beyond what was taken
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(energies[k], static_cast<float>(k) + 1.0f);
        EXPECT_EQ(negatives[k], k % 2);
        if (k > 0) {
            // The day difference times 86400000 gives milliseconds, and each step should equal the
            // 10 ms delta.
            EXPECT_NEAR((times[k] - times[k - 1]) * 86400000.0, 10.0, 1e-3);
        }
    }
    EXPECT_EQ(communicator.TakePulses(energies.data(), times.data(), negatives.data(), 100), 0u);
}

TEST_F(KivCommunicatorTest, ServiceItemsAreQueuedOnlyInServiceMode) {
    auto ba = Report(kServiceItemReportBA);
    ba[1] = 16;  // start index
    ba[2] = 20;  // length: three items
    for (int i = 3; i < 64; ++i) ba[i] = static_cast<uint8_t>(i);
    // Outside service mode the mask still reports chServiceData, but no item is queued.
    EXPECT_EQ(Handle(ba), chServiceData);
    EXPECT_EQ(communicator.ServiceCount(), 0u);

    host.serviceMode = true;
    Handle(ba);
    ASSERT_EQ(communicator.ServiceCount(), 3u);
    tKivServiceItem item;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(communicator.TakeServiceItem(item));
        EXPECT_EQ(item.uiKind, SORVIK_SERVICE_ITEM_BA);
        const uint16_t startIndex = item.u.tBA.uiStartIndex;  // packed: copy before binding
        EXPECT_EQ(startIndex, 16 + 8 * k);
    }
    // Items take report bytes in chunks of eight from byte 3. The third starts at 3 + 16 = 19, and
    // every byte was set to its own offset.
    EXPECT_EQ(item.u.tBA.aucBytes[0], 19);  // the third item carries report bytes 19..26
    EXPECT_EQ(item.u.tBA.aucBytes[7], 26);

    // The byte at 1 and the 16-bit word at 2 make one B8 item.
    auto b8 = Report(kServiceItemReportB8);
    b8[1] = 0x11;
    WriteU16(&b8[2], 0x2233);
    Handle(b8);
    ASSERT_TRUE(communicator.TakeServiceItem(item));
    EXPECT_EQ(item.uiKind, SORVIK_SERVICE_ITEM_B8);
    EXPECT_EQ(item.u.tB8.ucByte, 0x11);
    const uint16_t word = item.u.tB8.uiWord;
    EXPECT_EQ(word, 0x2233);
}

TEST_F(KivCommunicatorTest, ServiceReportFillsBlocksAndValues) {
    auto a0 = Report(kServiceReportA0);
    a0[1] = 5;
    WriteU16(&a0[2], 700);
    WriteF32(&a0[4], 1.0f);
    WriteF32(&a0[8], 2.0f);
    WriteU16(&a0[12], 11);    // g
    WriteU16(&a0[14], 12);    // e
    WriteF32(&a0[16], 3.0f);  // c
    WriteU16(&a0[20], 13);    // f
    WriteF32(&a0[22], 4.0f);  // d
    WriteF32(&a0[26], 5.0f);  // a
    WriteF32(&a0[30], 6.0f);  // b
    EXPECT_EQ(Handle(a0), chServiceClock | chServiceBlock | chServiceValues);
    tKivServiceState state;
    communicator.CopyServiceState(state);
    EXPECT_EQ(state.ucServiceByte, 5);
    EXPECT_EQ(+state.uiServiceWord, 700);  // packed field: read as a value
    EXPECT_FLOAT_EQ(state.afValue[0], 1.0f);
    EXPECT_FLOAT_EQ(state.afValue[1], 2.0f);
    const tKivServiceBlock& block = state.atBlock[0];
    EXPECT_EQ(+block.uiG, 11);
    EXPECT_EQ(+block.uiE, 12);
    EXPECT_FLOAT_EQ(block.fC, 3.0f);
    EXPECT_EQ(+block.uiF, 13);
    EXPECT_FLOAT_EQ(block.fD, 4.0f);
    EXPECT_FLOAT_EQ(block.fA, 5.0f);
    EXPECT_FLOAT_EQ(block.fB, 6.0f);
    // Unlike a status report, whose valid clock counts on every repeat, an identical A0 report
    // sets no bit, not even chServiceClock.
    EXPECT_EQ(Handle(a0), 0);  // nothing differs: no change, nothing posted
}

TEST_F(KivCommunicatorTest, PulseCounterReport) {
    auto data = Report(kPulseCounterReport);
    // Four 32-bit counts at offsets 1, 5, 9 and 13, holding 100 to 400.
    for (int i = 0; i < 4; ++i) WriteU32(&data[1 + 4 * i], 100u * (i + 1));
    EXPECT_EQ(Handle(data), chPulseCounter);
    tKivPulseCounter counter;
    communicator.CopyPulseCounter(counter);
    EXPECT_EQ(counter.auiCount[3], 400u);
    EXPECT_EQ(Handle(data), 0);
}

// Reports cut short: nothing outside the delivered bytes is read (each is copied into a buffer
// of exactly its length, so a sanitizer build catches any overread), and malformed ones change
// nothing.
TEST_F(KivCommunicatorTest, ShortAndUnknownReportsReadNothingOutside) {
    struct Case {
        std::vector<uint8_t> data;
        size_t length;
        TChangeMask expected;
    };
    auto eight = PulseReport(1, {});
    eight[14] = 8;
    for (int k = 0; k < 8; ++k) PutPulse(eight, k, 1000.0f, 1);
    // Each length falls short of what its type needs. For example, a 16-byte counter report lacks
    // the last byte of the fourth count at offset 16, and a 14-byte pulse report lacks the count
    // byte. An unknown type at full length also changes nothing.
    const Case cases[] = {
        {StatusReport(), 62, 0},
        {PulseReport(1, {{1.0f, 0}}), 14, 0},
        {Report(kServiceReportA0), 55, 0},
        {Report(kServiceReportA3), 33, 0},
        {Report(kPulseCounterReport), 16, 0},
        {Report(kServiceItemReportB8), 3, 0},
        {Report(0x42), 64, 0},
        {Report(kStatusReport), 1, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.length]);
        std::memcpy(exact.get(), c.data.data(), c.length);
        EXPECT_EQ(communicator.HandleReport(exact.get(), c.length), c.expected) << "type " << int(c.data[0]);
    }
    // A null report of length zero yields an empty mask.
    EXPECT_EQ(communicator.HandleReport(nullptr, 0), 0);

    // Eight entries announced, two and a half delivered: two are queued.
    std::unique_ptr<uint8_t[]> cut(new uint8_t[30]);
    std::memcpy(cut.get(), eight.data(), 30);
    // Worked: (30 − 15) / 6 = 2.5, so two whole entries are queued and the half entry is not.
    EXPECT_TRUE(communicator.HandleReport(cut.get(), 30) & chData);
    EXPECT_EQ(communicator.PulseCount(), 2u);
    // Every earlier case returned 0, so the recorded mask comes from this cut report.
    EXPECT_TRUE(host.masks.size() >= 1u);
}

TEST_F(KivCommunicatorTest, CommandsFailWhenTheWriteFails) {
    // The write succeeds, so the command reports success.
    EXPECT_TRUE(communicator.SendRange(8));
    device->fail = true;
    EXPECT_FALSE(communicator.SendScaleFactor(2.0f));
    // A 65-byte buffer. The call clears byte 0 even though the write then fails, and the test
    // checks that.
    uint8_t raw[65] = {7, 'X'};
    EXPECT_FALSE(communicator.SendRaw(raw));
    EXPECT_EQ(raw[0], 0);

    RecordingHost otherHost;
    // With no device, every command has nowhere to go and returns false.
    TKIVCommunicator withoutDevice(otherHost, nullptr);
    EXPECT_FALSE(withoutDevice.SendClock(LocalNowDateTime()));
}

}  // namespace
}  // namespace sorvik
