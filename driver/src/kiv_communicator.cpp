/*
 * Turns the input reports of one checked-out meter into shared state and queues, and builds the
 * output reports sent back to it. HandleReport picks a decoder by the report id in byte 0. Each
 * decoder compares what it reads with the stored copy under the lock for that state (status,
 * service, pulse counter or queues), stores what differs, and returns change bits. HandleReport
 * then notifies the host once with the combined mask. In the shown code each lock is released
 * before the next is taken, and the host and the device are called with no lock held; the Take and
 * Copy methods read the same state under the same locks from other threads.
 */
#include "kiv_communicator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hid_backend.h"
#include "kiv_protocol.h"

namespace sorvik {

using namespace protocol;

namespace {

// Shortest delivered length that holds every field a report type is decoded from. Shorter
// reports of these types are malformed and change nothing.
constexpr size_t kStatusMinLength = 63;       // up to the three service bytes 60..62
constexpr size_t kPulseDataMinLength = 15;    // header up to the entry count
// Service reports A0..A2 hold two 22-byte blocks from offset 12, so 12 + 2 * 22 = 56 bytes; A3
// holds one, 12 + 22 = 34.
constexpr size_t kServiceAB01MinLength = 56;  // two blocks: 34 + 22
constexpr size_t kServiceA3MinLength = 34;    // one block at 12
constexpr size_t kPulseCounterMinLength = 17;
constexpr size_t kServiceB8MinLength = 4;
constexpr size_t kServiceBAMinLength = 3;
constexpr size_t kServiceBlockSize = 22;

// Float fields compare with ==, so a block holding a NaN never matches its stored copy and counts
// as changed on every report.
bool SameBlock(const tKivServiceBlock& a, const tKivServiceBlock& b) {
    return a.fA == b.fA && a.fB == b.fB && a.fC == b.fC && a.fD == b.fD && a.uiE == b.uiE && a.uiF == b.uiF &&
           a.uiG == b.uiG;
}

}  // namespace

// Both queues get the same capacity. A null device is accepted: every send then returns false.
TKIVCommunicator::TKIVCommunicator(ICommunicatorHost& host, std::shared_ptr<IHidDevice> device)
    : host_(host), device_(std::move(device)), pulses_(SORVIK_QUEUE_CAPACITY), serviceItems_(SORVIK_QUEUE_CAPACITY) {
    // The raw status bytes start at 255 so that the first status report counts as a change.
    service_.ucRawStatus5 = 255;
    service_.ucRawRange = 255;
    service_.ucRawStatus6 = 255;
    service_.ucRawStatus7 = 255;
}

// Null, empty and unknown reports change nothing. The host is notified at most once per report,
// and only when some bit is set.
TChangeMask TKIVCommunicator::HandleReport(const uint8_t* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    TChangeMask mask = 0;
    switch (data[0]) {
        case kStatusReport:
            mask = DecodeStatus(data, length);
            break;
        case kPulseDataReport:
            mask = DecodePulseData(data, length);
            break;
        case kServiceReportA0:
        case kServiceReportA1:
        case kServiceReportA2:
        case kServiceReportA3:
            mask = DecodeServiceReport(data, length);
            break;
        case kPulseCounterReport:
            mask = DecodePulseCounter(data, length);
            break;
        case kServiceItemReportB8:
        case kServiceItemReportBA:
            mask = DecodeServiceItems(data, length);
            break;
        default:
            break;
    }
    if (mask != 0) host_.Notify(mask);
    return mask;
}

// An unchanged raw byte returns at once, so the status fields it feeds are not compared again.
// Example: 0x4B gives range 3 (bits 0..2), automatic 1 (bit 3) and service bits 6..7 = 1.
TChangeMask TKIVCommunicator::DecodeRangeByte(uint8_t value) {
    TChangeMask mask = 0;
    {
        std::lock_guard lock(serviceLock_);
        if (value == service_.ucRawRange) return 0;
        service_.ucRawRange = value;
        mask |= chServiceRaw;
        const uint8_t bits67 = value >> 6;
        if (bits67 != service_.ucRangeBits67) {
            service_.ucRangeBits67 = bits67;
            mask |= chServiceValues;
        }
    }
    const uint8_t range = value & 0x07;
    const uint8_t automatic = (value >> 3) & 1;
    std::lock_guard lock(statusLock_);
    if (range != status_.ucRange || automatic != status_.ucAutoRange) {
        status_.ucRange = range;
        status_.ucAutoRange = automatic;
        mask |= chStatus;
    }
    return mask;
}

// The range is read under the same lock as the frequency, so the caller gets the range as the
// latest range byte left it; null skips it.
TChangeMask TKIVCommunicator::DecodeFrequency(uint16_t tenths, uint8_t* range) {
    const float f = protocol::DecodeFrequency(tenths);
    std::lock_guard lock(statusLock_);
    if (range) *range = status_.ucRange;
    if (f == status_.fFrequency) return 0;
    status_.fFrequency = f;
    return chStatus;
}

TChangeMask TKIVCommunicator::DecodeStatus(const uint8_t* data, size_t length) {
    // 63 bytes are needed because service bytes 60..62 are read.
    if (length < kStatusMinLength) return 0;
    TChangeMask mask = DecodeRangeByte(data[4]);

    // Status byte 5.
    {
        bool changed = false;
        uint8_t modeBits = 0;
        {
            std::lock_guard lock(serviceLock_);
            const uint8_t value = data[5];
            if (value != service_.ucRawStatus5) {
                changed = true;
                service_.ucRawStatus5 = value;
                for (int bit = 4; bit < 8; ++bit) service_.aucStatus5Bits4to7[bit - 4] = (value >> bit) & 1;
                // One when either of the two low bits is set: 0x02 gives 1, 0x04 gives 0. It is
                // compared only when the raw byte changed.
                modeBits = (value & 0x03) != 0 ? 1 : 0;
                mask |= chServiceRaw | chServiceFlags;
            }
        }
        if (changed) {
            std::lock_guard lock(statusLock_);
            if (modeBits != status_.ucModeBits) {
                status_.ucModeBits = modeBits;
                mask |= chStatus;
            }
        }
    }

    // Status byte 6.
    {
        bool changed = false;
        const uint8_t value = data[6];
        {
            std::lock_guard lock(serviceLock_);
            if (value != service_.ucRawStatus6) {
                changed = true;
                service_.ucRawStatus6 = value;
                service_.ucStatus6Bits01 = value & 0x03;
                service_.ucStatus6Bit5 = (value >> 5) & 1;
                service_.ucStatus6Bit6 = (value >> 6) & 1;
                mask |= chServiceRaw;
            }
        }
        if (changed) {
            // Bit 7 of byte 6 is the attention flag that the clock step below depends on.
            const uint8_t attention = value >> 7;
            std::lock_guard lock(statusLock_);
            if (attention != status_.ucAttention) {
                status_.ucAttention = attention;
                mask |= chStatus;
            }
        }
    }

    // Status byte 7, scale factor, service bytes 60..62.
    {
        std::lock_guard lock(serviceLock_);
        if (data[7] != service_.ucRawStatus7) {
            service_.ucRawStatus7 = data[7];
            mask |= chServiceRaw;
        }
    }
    {
        // Scale factor is a float at offset 16; the clock is at 8 and the frequency at 14.
        const float scale = ReadF32(data + 16);
        std::lock_guard lock(statusLock_);
        if (scale != status_.fScaleFactor) {
            status_.fScaleFactor = scale;
            mask |= chStatus;
        }
    }
    {
        std::lock_guard lock(serviceLock_);
        if (std::memcmp(service_.aucStatus60to62, data + 60, 3) != 0) {
            std::memcpy(service_.aucStatus60to62, data + 60, 3);
            mask |= chServiceFlags;
        }
    }

    // Clock: a meter whose clock is not valid gets the computer's time, unless it asks for
    // attention (then the user decides).
    const MeterTimeStamp clock = ReadTimeStamp(data + 8);
    // A valid clock sets chServiceClock on every status report, even when the time is unchanged.
    // Otherwise the attention flag stored just above (from this report's byte 6) decides whether
    // the computer's time is sent. A failed send is not reported, and the next status report with
    // an invalid clock sends again.
    if (IsValid(clock)) {
        std::lock_guard lock(serviceLock_);
        service_.dClock = ToDateTime(clock);
        mask |= chServiceClock;
    } else {
        uint8_t attention;
        {
            std::lock_guard lock(statusLock_);
            attention = status_.ucAttention;
        }
        if (attention == 0) SendClock(LocalNowDateTime());
    }

    mask |= DecodeFrequency(ReadU16(data + 14));

    // Tag and version bytes of the connected entry.
    uint16_t tag[32] = {};
    // Units come from offset 20 and stop at the first zero unit; the rest of the 32-unit buffer
    // stays zero.
    for (size_t i = 0; i < kTagUnitsInReport; ++i) {
        const uint16_t unit = ReadU16(data + 20 + 2 * i);
        if (unit == 0) break;
        tag[i] = unit;
    }
    const uint8_t hw = data[1], main = data[2], sub = data[3];
    // The callback runs on the connected entry with no lock of this object held. Its change bits
    // are merged into this report's mask.
    mask |= host_.UpdateConnectedRecord(this, [&](tDeviceListElement& entry) -> TChangeMask {
        TChangeMask changes = 0;
        // The comparison below runs on the tag as ApplyDefaultTag left it with the entry's serial
        // number.
        ApplyDefaultTag(tag, entry.aucSerialNumber);
        bool differs = false;
        for (size_t i = 0; i < kTagUnitsInReport; ++i) {
            if (tag[i] != entry.auiTagWide[i]) {
                differs = true;
                break;
            }
            // Equal units up to a shared zero mean the same tag; units after it are not looked at.
            if (tag[i] == 0) break;
        }
        if (differs) {
            // The whole buffer is taken, so that no tail of a longer former tag survives.
            std::memcpy(entry.auiTagWide, tag, sizeof tag);
            EncodeTagUtf8(entry.auiTagWide, 32, entry.aucTag, 30);
            changes |= chDeviceList;
        }
        if (hw != entry.ucHWVersion || main != entry.ucMainVersion || sub != entry.ucSubVersion) {
            entry.ucHWVersion = hw;
            entry.ucMainVersion = main;
            entry.ucSubVersion = sub;
            changes |= chDeviceList;
        }
        return changes;
    });
    return mask;
}

TChangeMask TKIVCommunicator::DecodePulseData(const uint8_t* data, size_t length) {
    if (length < kPulseDataMinLength) return 0;
    // The range byte is at 13, the frequency at 7 and the block time stamp at 1. The last energy
    // is at 9 and the entry count at 14.
    TChangeMask mask = DecodeRangeByte(data[13]);
    uint8_t range;  // as this report's range byte left it
    mask |= DecodeFrequency(ReadU16(data + 7), &range);
    const MeterTimeStamp block = ReadTimeStamp(data + 1);
    const bool valid = IsValid(block);
    const double blockTime = ToDateTime(block);

    // Entries that the report announces but does not hold whole are cut off; under an invalid
    // block time stamp none can be timed. Both are lost, and counted as lost. Bytes a delivery
    // carries past the report's own size hold no entries.
    const size_t announced = data[14];
    // Example: 10 entries announced in a 64-byte delivery: fitting = (64 - 15) / 6 = 8, so 8 are
    // queued and 2 counted lost. Under an invalid time stamp all 10 are lost.
    const size_t fitting = (std::min(length, kReportDataSize) - kPulseEntryOffset) / kPulseEntrySize;
    const size_t entries = !valid ? 0 : announced < fitting ? announced : fitting;
    if (announced > 0) {
        mask |= chData;
        // Scale and time every entry before taking the queue lock, which is then held only for
        // the copies. A report holds at most (64 - 15) / 6 = 8 entries.
        TQueuedPulse batch[(kReportDataSize - kPulseEntryOffset) / kPulseEntrySize];
        static_assert(sizeof batch / sizeof batch[0] == 8);
        double t = blockTime;
        const uint8_t* entry = data + kPulseEntryOffset;
        for (size_t i = 0; i < entries; ++i, entry += kPulseEntrySize) {
            // Each entry carries a millisecond delta after the previous one, the first after the
            // block time. Dividing by 86400000 ms per day turns it into date-time days: 500 ms
            // adds about 0.0000058.
            t += ReadU16(entry + 4) / 86400000.0;
            // The queued energy keeps its sign; TakePulse and TakePulses split it into magnitude
            // and a negative flag.
            batch[i] = TQueuedPulse{t, ScaleEnergy(ReadF32(entry), range)};
        }
        std::lock_guard lock(queueLock_);
        for (size_t k = 0; k < entries; ++k) pulses_.Push(batch[k]);
        // Added to the queue's own dropped count by DroppedPulseCount.
        lostPulses_ += announced - entries;
    }

    const float last = ScaleEnergy(ReadF32(data + 9), range);
    const float magnitude = std::fabs(last);
    {
        std::lock_guard lock(serviceLock_);
        if (magnitude != service_.fLastPulseEnergy) {
            service_.fLastPulseEnergy = magnitude;
            mask |= chServiceClock;
        }
    }
    // A pulse service item needs a valid time stamp; its kind carries the sign of the last energy,
    // its energy the magnitude.
    if (valid) {
        tKivServiceItem item{};
        item.uiKind = last < 0.0f ? SORVIK_SERVICE_ITEM_PULSE_NEGATIVE : SORVIK_SERVICE_ITEM_PULSE;
        item.u.tPulse.dDateTime = blockTime;
        item.u.tPulse.fEnergy = magnitude;
        PushServiceItem(item);
    }
    // Set on every pulse report that is long enough, even when no service item was queued.
    mask |= chServiceData;
    return mask;
}

// Service byte at offset 1, little-endian word at 2..3; a change of either reports chServiceClock.
TChangeMask TKIVCommunicator::DecodeServiceByteWord(const uint8_t* data) {
    const uint8_t byte = data[1];
    const uint16_t word = ReadU16(data + 2);
    std::lock_guard lock(serviceLock_);
    if (byte == service_.ucServiceByte && word == service_.uiServiceWord) return 0;
    service_.ucServiceByte = byte;
    service_.uiServiceWord = word;
    return chServiceClock;
}

// A block is 22 bytes: G at 0, E at 2, C at 4, F at 8, D at 10, A at 14, B at 18.
TChangeMask TKIVCommunicator::DecodeServiceBlock(const uint8_t* p, int index) {
    tKivServiceBlock block{};
    block.uiG = ReadU16(p);
    block.uiE = ReadU16(p + 2);
    block.fC = ReadF32(p + 4);
    block.uiF = ReadU16(p + 8);
    block.fD = ReadF32(p + 10);
    block.fA = ReadF32(p + 14);
    block.fB = ReadF32(p + 18);
    std::lock_guard lock(serviceLock_);
    if (SameBlock(block, service_.atBlock[index])) return 0;
    service_.atBlock[index] = block;
    return chServiceBlock;
}

// A3 fills block 4 only. A0 fills values 0..1 and blocks 0..1. A1 and A2 both fill values 2..3 and
// blocks 2..3, so the later report of the two overwrites the earlier.
TChangeMask TKIVCommunicator::DecodeServiceReport(const uint8_t* data, size_t length) {
    const uint8_t type = data[0];
    if (type == kServiceReportA3) {
        if (length < kServiceA3MinLength) return 0;
        return DecodeServiceBlock(data + 12, 4);
    }
    if (length < kServiceAB01MinLength) return 0;
    TChangeMask mask = DecodeServiceByteWord(data);
    const float first = ReadF32(data + 4);
    const float second = ReadF32(data + 8);
    int firstBlock;
    {
        std::lock_guard lock(serviceLock_);
        if (type == kServiceReportA0) {
            if (first != service_.afValue[0]) {
                service_.afValue[0] = first;
                mask |= chServiceBlock;
            }
            if (second != service_.afValue[1]) {
                service_.afValue[1] = second;
                mask |= chServiceValues;
            }
            firstBlock = 0;
        } else {
            if (first != service_.afValue[2] || second != service_.afValue[3]) {
                service_.afValue[2] = first;
                service_.afValue[3] = second;
                mask |= chServiceValues;
            }
            firstBlock = 2;
        }
    }
    mask |= DecodeServiceBlock(data + 12, firstBlock);
    mask |= DecodeServiceBlock(data + 12 + kServiceBlockSize, firstBlock + 1);
    return mask;
}

TChangeMask TKIVCommunicator::DecodePulseCounter(const uint8_t* data, size_t length) {
    // Four 32-bit counters from offset 1 need 1 + 4 * 4 = 17 bytes; the whole struct is compared
    // bytewise.
    if (length < kPulseCounterMinLength) return 0;
    tKivPulseCounter counter;
    for (int i = 0; i < 4; ++i) counter.auiCount[i] = ReadU32(data + 1 + 4 * i);
    std::lock_guard lock(pulseCounterLock_);
    if (std::memcmp(&counter, &pulseCounter_, sizeof counter) == 0) return 0;
    pulseCounter_ = counter;
    return chPulseCounter;
}

TChangeMask TKIVCommunicator::DecodeServiceItems(const uint8_t* data, size_t length) {
    if (data[0] == kServiceItemReportB8) {
        if (length < kServiceB8MinLength) return 0;
        tKivServiceItem item{};
        item.uiKind = SORVIK_SERVICE_ITEM_B8;
        item.u.tB8.ucByte = data[1];
        item.u.tB8.uiWord = ReadU16(data + 2);
        PushServiceItem(item);
        return chServiceData;
    }
    // BA holds a start index (byte 1), a byte count (byte 2) and 8-byte chunks from offset 3.
    // Example: count 20 in a 64-byte delivery gives items at indexes i, i + 8 and i + 16. The
    // count then goes 20, 12, 4, -4, and the last item still copies 8 bytes. A chunk that would
    // run past the delivery ends the loop.
    if (length < kServiceBAMinLength) return 0;
    uint16_t index = data[1];
    int remaining = data[2];
    for (size_t offset = 3; remaining > 0 && offset + 8 <= length; offset += 8) {
        tKivServiceItem item{};
        item.uiKind = SORVIK_SERVICE_ITEM_BA;
        item.u.tBA.uiStartIndex = index;
        std::memcpy(item.u.tBA.aucBytes, data + offset, 8);
        PushServiceItem(item);
        index = static_cast<uint16_t>(index + 8);
        remaining -= 8;
    }
    return chServiceData;
}

// Outside service mode items are dropped here, without being counted anywhere.
void TKIVCommunicator::PushServiceItem(const tKivServiceItem& item) {
    if (!host_.IsServiceMode()) return;
    std::lock_guard lock(queueLock_);
    serviceItems_.Push(item);
}

size_t TKIVCommunicator::PulseCount() {
    std::lock_guard lock(queueLock_);
    return pulses_.Count();
}

// Only the copy out of the queue holds the lock; the sign is split after it is released.
bool TKIVCommunicator::TakePulse(float& energy, double& dateTime, uint8_t& negative) {
    TQueuedPulse pulse;
    {
        std::lock_guard lock(queueLock_);
        if (!pulses_.Take(pulse)) return false;
    }
    energy = std::fabs(pulse.energy);
    dateTime = pulse.dateTime;
    negative = pulse.energy < 0.0f ? 1 : 0;
    return true;
}

// The three arrays must each hold max elements. TakeMany may hand over the pulses in several runs,
// and done indexes the arrays across them. The queue lock is held for the whole copy.
size_t TKIVCommunicator::TakePulses(float* energies, double* dateTimes, uint8_t* negatives, size_t max) {
    std::lock_guard lock(queueLock_);
    size_t done = 0;
    return pulses_.TakeMany(max, [&](const TQueuedPulse* run, size_t n) {
        for (size_t i = 0; i < n; ++i, ++done) {
            energies[done] = std::fabs(run[i].energy);
            dateTimes[done] = run[i].dateTime;
            negatives[done] = run[i].energy < 0.0f ? 1 : 0;
        }
    });
}

uint64_t TKIVCommunicator::DroppedPulseCount() {
    std::lock_guard lock(queueLock_);
    return pulses_.Dropped() + lostPulses_;
}

size_t TKIVCommunicator::ServiceCount() {
    std::lock_guard lock(queueLock_);
    return serviceItems_.Count();
}

bool TKIVCommunicator::TakeServiceItem(tKivServiceItem& item) {
    std::lock_guard lock(queueLock_);
    return serviceItems_.Take(item);
}

void TKIVCommunicator::CopyStatus(tKivStatus& status) {
    std::lock_guard lock(statusLock_);
    status = status_;
}

void TKIVCommunicator::CopyPulseCounter(tKivPulseCounter& counter) {
    std::lock_guard lock(pulseCounterLock_);
    counter = pulseCounter_;
}

void TKIVCommunicator::CopyServiceState(tKivServiceState& state) {
    std::lock_guard lock(serviceLock_);
    state = service_;
}

double TKIVCommunicator::Clock() {
    std::lock_guard lock(serviceLock_);
    return service_.dClock;
}

// Sends kOutputReportSize bytes; false without a device, once it is no longer open for write, or
// when the write is short or fails.
bool TKIVCommunicator::Write(const uint8_t* report) {
    return device_ && device_->IsOpenForWrite() && device_->Write(report, kOutputReportSize);
}

bool TKIVCommunicator::SendClock(double dateTime) {
    uint8_t report[kOutputReportSize];
    BuildClockCommand(report, dateTime);
    return Write(report);
}

bool TKIVCommunicator::SendTagWide(const uint16_t* tag) {
    uint8_t report[kOutputReportSize];
    BuildTagCommand(report, tag);
    return Write(report);
}

// At most 19 characters are taken, each byte widened as unsigned, so unit 19 and any units after
// the string stay zero. tag must not be null.
bool TKIVCommunicator::SendTagAnsi(const char* tag) {
    uint16_t units[20] = {};
    for (size_t i = 0; i < 19 && tag[i] != 0; ++i) units[i] = static_cast<uint8_t>(tag[i]);
    return SendTagWide(units);
}

bool TKIVCommunicator::SendRange(uint8_t range) {
    uint8_t report[kOutputReportSize];
    BuildRangeCommand(report, range);
    return Write(report);
}

bool TKIVCommunicator::SendScaleFactor(float factor) {
    uint8_t report[kOutputReportSize];
    BuildScaleFactorCommand(report, factor);
    return Write(report);
}

// Byte 0 is overwritten with report id 0, and kOutputReportSize bytes of the buffer are sent.
bool TKIVCommunicator::SendRaw(uint8_t* buffer65) {
    buffer65[0] = 0;
    return Write(buffer65);
}

}  // namespace sorvik
