// TKIVCommunicator: the connected meter's protocol state. Decodes input reports (on the read
// thread) into the pulse queue, the status, pulse-counter and service records and the service
// queue, and builds and writes the command reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kiv_ring.h"
#include "sorvik.h"

namespace sorvik {

class IHidDevice;
class TKIVCommunicator;

// What the communicator needs of its driver object.
class ICommunicatorHost {
public:
    virtual ~ICommunicatorHost() = default;
    // Posts the notifications of the bits set and sets the driver object's flags.
    virtual void Notify(TChangeMask mask) = 0;
    virtual bool IsServiceMode() const = 0;
    // Runs `update` on the connected entry's record under the driver lock, provided `communicator`
    // still belongs to the connected entry; returns what `update` returned, else 0. The record is
    // 8-byte aligned: its 16-bit tag units are used through uint16_t*.
    virtual TChangeMask UpdateConnectedRecord(const TKIVCommunicator* communicator,
                                              const std::function<TChangeMask(tDeviceListElement&)>& update) = 0;
};

// One pulse as queued: 12 bytes, the energy negative when the meter sent it negative.
#pragma pack(push, 1)
struct TQueuedPulse {
    double dateTime;
    float energy;
};
#pragma pack(pop)
static_assert(sizeof(TQueuedPulse) == 12, "a queued pulse is 12 bytes");

class TKIVCommunicator {
public:
    // `device` may be null (then every command fails); it is written to, never closed, from here.
    TKIVCommunicator(ICommunicatorHost& host, std::shared_ptr<IHidDevice> device);
    TKIVCommunicator(const TKIVCommunicator&) = delete;
    TKIVCommunicator& operator=(const TKIVCommunicator&) = delete;

    // Decodes one input report (the bytes after the report id), then calls Notify with the mask.
    // Bytes outside [data, data + length) are never read. Returns the mask.
    TChangeMask HandleReport(const uint8_t* data, size_t length);

    size_t PulseCount();
    bool TakePulse(float& energy, double& dateTime, uint8_t& negative);
    // Takes up to `max` of the oldest pulses into the three arrays under one hold of the queue
    // lock; returns how many were taken.
    size_t TakePulses(float* energies, double* dateTimes, uint8_t* negatives, size_t max);
    // Pulses discarded since creation: dropped by the full queue, and those of pulse-data reports
    // that could not be queued (invalid block time stamp, entries cut off by a short report).
    uint64_t DroppedPulseCount();
    size_t ServiceCount();
    bool TakeServiceItem(tKivServiceItem& item);

    void CopyStatus(tKivStatus& status);
    void CopyPulseCounter(tKivPulseCounter& counter);
    void CopyServiceState(tKivServiceState& state);
    double Clock();

    bool SendClock(double dateTime);
    bool SendTagWide(const uint16_t* tag);
    bool SendTagAnsi(const char* tag);
    bool SendRange(uint8_t range);
    bool SendScaleFactor(float factor);
    bool SendRaw(uint8_t* buffer65);

private:
    TChangeMask DecodeStatus(const uint8_t* data, size_t length);
    TChangeMask DecodePulseData(const uint8_t* data, size_t length);
    TChangeMask DecodeServiceReport(const uint8_t* data, size_t length);
    TChangeMask DecodePulseCounter(const uint8_t* data, size_t length);
    TChangeMask DecodeServiceItems(const uint8_t* data, size_t length);
    TChangeMask DecodeRangeByte(uint8_t value);
    // Also reads the current range into `*range` (when given) under the same hold of the lock.
    TChangeMask DecodeFrequency(uint16_t tenths, uint8_t* range = nullptr);
    TChangeMask DecodeServiceByteWord(const uint8_t* data);
    TChangeMask DecodeServiceBlock(const uint8_t* block, int index);
    void PushServiceItem(const tKivServiceItem& item);
    bool Write(const uint8_t* report);

    ICommunicatorHost& host_;
    std::shared_ptr<IHidDevice> device_;

    // Never held two at once; none is held while calling the host or writing.
    std::mutex queueLock_;
    std::mutex statusLock_;
    std::mutex pulseCounterLock_;
    std::mutex serviceLock_;

    TKivRing<TQueuedPulse> pulses_;
    TKivRing<tKivServiceItem> serviceItems_;
    uint64_t lostPulses_ = 0;  // under queueLock_; the full queue counts its own drops
    tKivStatus status_{};
    tKivPulseCounter pulseCounter_{};
    tKivServiceState service_{};
};

}  // namespace sorvik
