// TKIVDeviceDriver: what a driver handle names. Watches the HID back ends for Kiv meters, lets new
// meters settle, keeps the attached list, connects at most one meter (on request or by its
// connect mode) and tells its owner about every change through its notification channel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hid_backend.h"
#include "kiv_communicator.h"
#include "notification_channel.h"
#include "sorvik.h"

namespace sorvik {

class TKIVDeviceDriver final : public ICommunicatorHost {
public:
    enum class Flag { DeviceList, Status, PulseCounter };

    // Enumerates the bus at once and starts the worker thread (settling tick, device changes).
    TKIVDeviceDriver(int32_t handle, uint32_t messageId, const std::atomic<bool>& serviceMode,
                     std::unique_ptr<IHidController> controller);
    ~TKIVDeviceDriver() override;
    TKIVDeviceDriver(const TKIVDeviceDriver&) = delete;
    TKIVDeviceDriver& operator=(const TKIVDeviceDriver&) = delete;

    // Stops the worker thread and releases the connected meter; afterwards every operation is
    // inert. Idempotent.
    void Shutdown();

    int32_t Handle() const { return handle_; }

    // 1 connected, 0 nothing connected, -1 a meter was disconnected and none connected.
    int Connect(uint16_t key);
    bool Disconnect();
    bool IsConnected();
    bool AutoConnect();
    void SetConnectMode(int32_t mode);  // 0..4, checked by the caller
    int32_t GetConnectMode() const { return connectMode_.load(); }
    // Return 1 when the automatic connection that follows connected a meter, else 0.
    int32_t SetLastUsedSerialNumber(const char* serialNumber);
    int32_t SetLastUsedTag(const char* tag);
    // The last used tag after a successful tag command: the low bytes of the first 19 units.
    void TagSent(const uint16_t* units);

    void SetWindow(int fd);
    bool TestAndClear(Flag flag);
    int32_t AttachedCount();
    int32_t CopyAttachedList(tDeviceListElement* destination);
    bool CopyConnectedRecord(tDeviceListElement* destination);
    // The connected meter's communicator, or null. Kept alive by the caller while used.
    std::shared_ptr<TKIVCommunicator> Communicator();
    // The owner has looked at the pulse queue: the next pulse report may post ncData again.
    void DataTaken();

    // ICommunicatorHost
    void Notify(TChangeMask mask) override;
    bool IsServiceMode() const override { return serviceMode_.load(std::memory_order_relaxed); }
    TChangeMask UpdateConnectedRecord(const TKIVCommunicator* communicator,
                                      const std::function<TChangeMask(tDeviceListElement&)>& update) override;

private:
    struct MeterEntry {
        int32_t enumerationIndex = 0;
        int32_t settlingCounter = 5;
        HidDeviceInfo device;                            // the device object of the latest pass
        std::shared_ptr<IHidDevice> checkedOut;          // while connected
        std::shared_ptr<TKIVCommunicator> communicator;  // while connected
        // Aligned so that its 16-bit tag units can be handed to functions taking uint16_t*.
        alignas(8) tDeviceListElement record{};
    };
    using EntryList = std::vector<std::unique_ptr<MeterEntry>>;

    // Devices and communicators taken out of the lists under the lock; checked in and destroyed
    // once the lock is released, because stopping a read thread waits for a report that may be
    // waiting for the lock.
    struct Released {
        std::vector<std::shared_ptr<IHidDevice>> devices;
        std::vector<std::shared_ptr<TKIVCommunicator>> communicators;
        void Finish();
    };

    void WorkerLoop();
    void RequestDeviceChange();
    void DeviceChangePass();
    void Tick();
    bool OnEnumeratedDevice(const HidDeviceInfo& info, int index);
    // Under the driver lock. `reopen` is set to the connected entry when its device object must be
    // checked out again (done by the caller once the lock is released).
    bool Merge(Released& released, MeterEntry*& reopen);
    bool Reconcile(EntryList& list, Released& released, MeterEntry*& reopen);
    // Without the driver lock (opening a device is slow); takes it only to publish the connection.
    bool CheckOut(MeterEntry& entry, Released& released);
    void ReleaseConnection(MeterEntry& entry, Released& released);
    int ConnectOp(uint16_t key);
    bool DisconnectOp();
    bool AutoConnectOp();
    bool IsConnectedLocked() const { return connected_ != nullptr; }

    const int32_t handle_;
    const uint32_t messageId_;
    const std::atomic<bool>& serviceMode_;
    std::unique_ptr<IHidController> controller_;
    TNotificationChannel channel_;

    // Serialises the operations that change lists or connection (exports, tick, device-change
    // passes); never taken by a read thread or by the queue exports. Whoever holds it may read the
    // lists and entries without the driver lock (nobody else changes them) and does its slow work
    // (enumeration, udev look-ups, opening a device, starting or stopping its read thread) under
    // it alone; every change of the lists, of the connected entry or of a record also takes the
    // driver lock, briefly.
    std::mutex opMutex_;
    bool shutDown_ = false;
    EntryList scratch_;  // touched only under opMutex_
    bool enumerating_ = false;
    bool rescan_ = false;
    char lastUsedSerialNumber_[16] = {};
    char lastUsedTag_[32] = {};

    // The driver lock: lists, flags and the connected entry, for readers on any thread (the read
    // threads and the queue exports among them). Held only for copies and pointer moves.
    std::mutex lock_;
    EntryList attached_;
    EntryList pending_;
    int32_t nextKey_ = 4096;
    MeterEntry* connected_ = nullptr;
    bool newDeviceList_ = false;
    bool newStatus_ = false;
    bool newPulseCounter_ = false;
    int32_t lastReportedCount_ = 0;

    std::atomic<int32_t> connectMode_{0};
    std::atomic<bool> dataOutstanding_{false};

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool deviceChangePending_ = false;
    std::thread worker_;
};

}  // namespace sorvik
