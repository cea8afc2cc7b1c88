/*
 * Keeps the list of attached meters and the single connection for one driver handle. A
 * device-change pass enumerates the bus into scratch_ and merges it into the lists by serial
 * number. New meters wait in pending_ until 200 ms ticks let them settle, then move to attached_,
 * where Connect or the connect mode checks one out together with a communicator. Work that changes
 * the lists runs under opMutex_ and takes lock_ only briefly. Devices and communicators taken out
 * under lock_ are checked in and destroyed after it is released. Changes reach the owner as flags
 * and as notification codes posted in a fixed order.
 */
#include "kiv_device_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "kiv_protocol.h"

namespace sorvik {

namespace {

// A new meter settles after 5 ticks (about one second) without the installing flag; each tick that
// sees the flag starts the count again.
constexpr auto kTickInterval = std::chrono::milliseconds(200);
constexpr int32_t kSettlingTicks = 5;
// A pass repeats while the connected meter vanished during it; more passes than this in a row
// would mean the bus changes faster than it can be read, and the next change triggers another.
constexpr int kMaxPassesInARow = 8;

// Maps a change bit to the code Notify posts; a serviceOnly code is posted only in service mode.
struct NotificationCode {
    TChangeMask bit;
    uint32_t code;
    bool serviceOnly;
};
// Notify walks this table, so a mask with several bits posts its codes in this order.
constexpr NotificationCode kNotificationOrder[] = {
    {chDeviceList, ncDeviceList, false},
    {chData, ncData, false},
    {chStatus, ncStatus, false},
    {chPulseCounter, ncPulseCounter, false},
    {chServiceData, ncServiceData, true},
    {chServiceRaw, ncServiceRaw, true},
    {chServiceClock, ncServiceClock, true},
    {chServiceBlock, ncServiceBlock, true},
    {chServiceValues, ncServiceValues, true},
    {chServiceFlags, ncServiceFlags, true},
};

// Bounded by the field size, so a serial that fills the whole field without a terminating NUL
// still compares safely.
bool SameSerial(const tDeviceListElement& a, const tDeviceListElement& b) {
    return std::strncmp(a.aucSerialNumber, b.aucSerialNumber, sizeof a.aucSerialNumber) == 0;
}

// The text ends at the first NUL or at the end of the field, whichever comes first.
std::string_view TagText(const tDeviceListElement& record) {
    return std::string_view(record.aucTag, strnlen(record.aucTag, sizeof record.aucTag));
}

}  // namespace

// Devices are checked in before the communicators are dropped: each read thread's callback holds a
// raw communicator pointer, and check-in waits for that thread.
void TKIVDeviceDriver::Released::Finish() {
    for (auto& device : devices) {
        if (device) device->CheckIn();
    }
    devices.clear();
    communicators.clear();
}

TKIVDeviceDriver::TKIVDeviceDriver(int32_t handle, uint32_t messageId, const std::atomic<bool>& serviceMode,
                                   std::unique_ptr<IHidController> controller)
    : handle_(handle), messageId_(messageId), serviceMode_(serviceMode), controller_(std::move(controller)) {
    // RequestDeviceChange only sets a flag, so a change reported while the constructor runs
    // becomes a pass once the worker starts.
    controller_->SetDeviceChangeCallback([this] { RequestDeviceChange(); });
    // Meters already plugged in start settling at once.
    {
        // DeviceChangePass expects opMutex_ to be held, as it is on the worker.
        std::lock_guard op(opMutex_);
        DeviceChangePass();
    }
    worker_ = std::thread([this] { WorkerLoop(); });
}

TKIVDeviceDriver::~TKIVDeviceDriver() {
    Shutdown();
    // Destroying the controller stops its callbacks (monitor thread joined, listener removed).
    controller_.reset();
}

void TKIVDeviceDriver::Shutdown() {
    {
        std::lock_guard wake(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();

    std::lock_guard op(opMutex_);
    // shutDown_ makes a second call return here. The worker was joined first, so no pass or tick
    // can run alongside the release.
    if (shutDown_) return;
    shutDown_ = true;
    Released released;
    {
        std::lock_guard lock(lock_);
        if (connected_) ReleaseConnection(*connected_, released);
        attached_.clear();
        pending_.clear();
    }
    // Called after lock_ is released, because a read thread being stopped may be waiting for lock_
    // in UpdateConnectedRecord.
    released.Finish();
    scratch_.clear();
}

// ---------------------------------------------------------------------------------------------
// Worker thread: the 200 ms settling tick and the device-change passes.

void TKIVDeviceDriver::RequestDeviceChange() {
    {
        std::lock_guard wake(wakeMutex_);
        deviceChangePending_ = true;
    }
    wake_.notify_all();
}

void TKIVDeviceDriver::WorkerLoop() {
    TNotificationChannel::BlockSignalsInLibraryThread();
    auto nextTick = std::chrono::steady_clock::now() + kTickInterval;
    std::unique_lock wake(wakeMutex_);
    while (!stop_) {
        // Wakes at the tick deadline or on a device change. A change at 50 ms runs only a pass;
        // the tick stays due at 200 ms.
        wake_.wait_until(wake, nextTick, [this] { return stop_ || deviceChangePending_; });
        if (stop_) break;
        const bool deviceChange = deviceChangePending_;
        deviceChangePending_ = false;
        const auto now = std::chrono::steady_clock::now();
        const bool tick = now >= nextTick;
        if (tick) {
            nextTick += kTickInterval;
            // Example: nextTick 200 and now 650 gives 400, which is not after now, so the next
            // tick is at 850 instead of three back-to-back ticks.
            if (nextTick <= now) nextTick = now + kTickInterval;  // fell behind: do not catch up
        }
        // Released during the slow work so device callbacks never block. A request made meanwhile
        // sets the flag again, and the predicate sees it at once.
        wake.unlock();
        try {
            std::lock_guard op(opMutex_);
            if (!shutDown_) {
                if (deviceChange) DeviceChangePass();
                if (tick) Tick();
            }
        } catch (...) {
            // A pass that failed (out of memory) is repeated by the next device change or tick.
        }
        wake.lock();
    }
}

bool TKIVDeviceDriver::OnEnumeratedDevice(const HidDeviceInfo& info, int index) {
    // Ignores devices of another vendor or product, and calls that come outside a pass. Every path
    // returns true.
    if (info.vendorId != SORVIK_VENDOR_ID || info.productId != SORVIK_PRODUCT_ID || !enumerating_) return true;
    auto entry = std::make_unique<MeterEntry>();
    entry->device = info;
    entry->enumerationIndex = index;
    tDeviceListElement& record = entry->record;
    // The key stays 0 until Merge assigns one.
    record.uiHandle = 0;
    for (size_t i = 0; i < 15 && i < info.serialNumber.size() && info.serialNumber[i] != 0; ++i) {
        const char16_t unit = info.serialNumber[i];
        record.aucSerialNumber[i] = unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    for (size_t i = 0; i < 31 && i < info.indexedString4.size() && info.indexedString4[i] != 0; ++i)
        record.auiTagWide[i] = info.indexedString4[i];
    protocol::ApplyDefaultTag(record.auiTagWide, record.aucSerialNumber);
    protocol::EncodeTagUtf8(record.auiTagWide, 32, record.aucTag, 30);
    const std::u16string& versions = info.indexedString5;
    // Each version unit is cut to 8 bits. Missing units give 0, and an empty string leaves all
    // three at zero.
    if (!versions.empty()) {
        record.ucHWVersion = static_cast<uint8_t>(versions[0]);
        record.ucMainVersion = versions.size() > 1 ? static_cast<uint8_t>(versions[1]) : 0;
        record.ucSubVersion = versions.size() > 2 ? static_cast<uint8_t>(versions[2]) : 0;
    }
    entry->settlingCounter = kSettlingTicks;
    scratch_.push_back(std::move(entry));
    return true;
}

// Repeats only while the connected meter vanished during the pass, and at most kMaxPassesInARow
// times. When the auto-connection that follows succeeds, ConnectOp has already posted
// chDeviceList, so it is not posted twice.
void TKIVDeviceDriver::DeviceChangePass() {
    bool changed = false;
    int passes = 0;
    do {
        rescan_ = false;
        scratch_.clear();
        enumerating_ = true;
        controller_->Enumerate(
            [this](const HidDeviceInfo& info, int index) { return OnEnumeratedDevice(info, index); });
        enumerating_ = false;
        Released released;
        MeterEntry* reopen = nullptr;
        {
            std::lock_guard lock(lock_);
            changed |= Merge(released, reopen);
        }
        // The connected meter came back under a new device object between two passes: check it
        // out again (its queues start empty); if that fails it is no longer connected. Opening a
        // device is slow: it happens outside the driver lock.
        if (reopen) {
            // A failed reopen drops the connection, which lands in released and is finished below.
            if (!CheckOut(*reopen, released)) {
                std::lock_guard lock(lock_);
                ReleaseConnection(*reopen, released);
            }
            changed = true;
        }
        released.Finish();
    } while (rescan_ && ++passes < kMaxPassesInARow);
    if (changed && !AutoConnectOp()) Notify(chDeviceList);
}

// Entries that match by serial keep their keys. What is left in scratch_ is new and gets
// consecutive keys from 4096 (4096, 4097, ...). New entries do not count as a change: they stay in
// pending_, out of the visible list, until Tick moves them.
bool TKIVDeviceDriver::Merge(Released& released, MeterEntry*& reopen) {
    bool changed = Reconcile(attached_, released, reopen);
    changed |= Reconcile(pending_, released, reopen);
    for (auto& entry : scratch_) {
        entry->record.uiHandle = static_cast<uint16_t>(nextKey_);
        ++nextKey_;
        pending_.push_back(std::move(entry));
    }
    scratch_.clear();
    return changed;
}

bool TKIVDeviceDriver::Reconcile(EntryList& list, Released& released, MeterEntry*& reopen) {
    bool changed = false;
    // Walks backwards so that erasing an entry leaves the indices still to visit unchanged.
    for (size_t i = list.size(); i-- > 0;) {
        MeterEntry& entry = *list[i];
        // Searches from the end, so the last enumerated device with that serial wins. Erasing the
        // match lets each fresh device update at most one entry, and attached_, reconciled first,
        // wins over pending_.
        auto found = std::find_if(scratch_.rbegin(), scratch_.rend(),
                                  [&](const auto& fresh) { return SameSerial(fresh->record, entry.record); });
        if (found != scratch_.rend()) {
            const MeterEntry& fresh = **found;
            if (fresh.device.path != entry.device.path) {
                entry.device = fresh.device;
                changed = true;
            }
            // A new enumeration index alone is not reported as a change; only a new path is.
            entry.enumerationIndex = fresh.enumerationIndex;
            // The connected entry must be checked out again when its device object is gone or now
            // has a different path.
            if (&entry == connected_ && (!entry.checkedOut || !entry.checkedOut->IsCheckedOut() ||
                                         entry.checkedOut->Path() != entry.device.path))
                reopen = &entry;
            // Converts the reverse iterator into the forward iterator of the same element.
            scratch_.erase(std::next(found).base());
        } else {
            if (&entry == connected_) {
                ReleaseConnection(entry, released);
                // The pass is repeated, because the bus changed while it was being read.
                rescan_ = true;
            }
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    return changed;
}

void TKIVDeviceDriver::Tick() {
    // The lists change only under opMutex_, which this holds: the pending list can be walked
    // without the driver lock while the configuration flags are looked up (udev, slow).
    std::vector<size_t> settled;
    // Walks backwards so that settled holds descending indices.
    for (size_t i = pending_.size(); i-- > 0;) {
        MeterEntry& entry = *pending_[i];
        if (entry.settlingCounter > 0) --entry.settlingCounter;
        // Looked up without lock_ because it is slow. The lists change only under opMutex_, which
        // is held here.
        if (controller_->ConfigFlags(entry.device.path) & kConfigFlagInstalling) {
            entry.settlingCounter = kSettlingTicks;
        } else if (entry.settlingCounter == 0) {
            settled.push_back(i);
        }
    }
    if (settled.empty()) return;
    {
        std::lock_guard lock(lock_);
        // Erasing in descending order keeps the remaining indices valid. attached_ therefore
        // receives settled meters in reverse pending order.
        for (size_t i : settled) {  // from the last to the first, as found
            attached_.push_back(std::move(pending_[i]));
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (!AutoConnectOp()) Notify(chDeviceList);
}

// ---------------------------------------------------------------------------------------------
// Connection.

bool TKIVDeviceDriver::CheckOut(MeterEntry& entry, Released& released) {
    // Already checked out on the same path: nothing to do, and the caller sees false.
    if (entry.checkedOut && entry.checkedOut->IsCheckedOut() && entry.checkedOut->Path() == entry.device.path)
        return false;
    // A device object that has gone is checked in first, so that its path is free to be opened
    // again; the entry's communicator stays readable meanwhile.
    if (entry.checkedOut) {
        auto gone = std::move(entry.checkedOut);
        gone->CheckIn();
    }
    // Opening the device and making the communicator (2.6 MB of queues) happen outside the driver
    // lock: the read threads and the queue readers take it.
    auto device = controller_->CheckOut(entry.device);
    // A failed open leaves the entry's old communicator in place and publishes no connection.
    if (!device) return false;
    auto communicator = std::make_shared<TKIVCommunicator>(*this, device);
    device->SetInputBufferCount(200);
    device->SetInputBufferCount(512);
    // Unplugging the meter triggers a device-change pass, which releases the connection.
    device->SetUnplugCallback([this] { RequestDeviceChange(); });
    {
        std::lock_guard lock(lock_);
        // The previous communicator is destroyed by Finish after the lock is released, never under
        // it.
        if (entry.communicator) released.communicators.push_back(std::move(entry.communicator));
        entry.checkedOut = device;
        entry.communicator = communicator;
        entry.record.ucConnected = 1;
        connected_ = &entry;
    }
    // The first pulses of the new connection may post ncData even if an earlier one went
    // unanswered.
    dataOutstanding_.store(false);
    // The read thread starts only now, once the connection can be seen: its first reports find
    // the connected entry. The raw pointer stays valid: the communicator is released only after
    // the device has been checked in, which waits for the read thread.
    TKIVCommunicator* decoder = communicator.get();
    device->SetDataCallback(
        [decoder](uint8_t, const uint8_t* data, size_t length) { decoder->HandleReport(data, length); });
    return true;
}

// Only moves ownership into released. The caller must call Finish once lock_ is no longer held.
void TKIVDeviceDriver::ReleaseConnection(MeterEntry& entry, Released& released) {
    if (entry.checkedOut) released.devices.push_back(std::move(entry.checkedOut));
    if (entry.communicator) released.communicators.push_back(std::move(entry.communicator));
    entry.record.ucConnected = 0;
    if (connected_ == &entry) connected_ = nullptr;
}

int TKIVDeviceDriver::Connect(uint16_t key) {
    std::lock_guard op(opMutex_);
    return shutDown_ ? 0 : ConnectOp(key);
}

// Returns 1 when a meter was connected, -1 when one was disconnected and none connected, else 0.
// Example: key 0 while connected disconnects, returns -1 and clears the last used serial and tag.
int TKIVDeviceDriver::ConnectOp(uint16_t key) {
    int result = 0;
    if (IsConnected()) {
        DisconnectOp();
        result = -1;
    }
    Released released;
    // The attached list changes only under opMutex_, which this holds.
    if (key != 0) {
        auto found = std::find_if(attached_.begin(), attached_.end(),
                                  [key](const auto& entry) { return entry->record.uiHandle == key; });
        // The connected entry is excluded, and CheckOut declines an entry that is already checked
        // out.
        if (found != attached_.end() && (*found).get() != connected_ && CheckOut(**found, released)) result = 1;
    }
    {
        std::lock_guard lock(lock_);
        if (connected_) {
            std::memcpy(lastUsedSerialNumber_, connected_->record.aucSerialNumber, 16);
            std::memcpy(lastUsedTag_, connected_->record.aucTag, 32);
            const int32_t mode = connectMode_.load();
            // Connect modes 1 to 3 become 3, so later auto-connections look for this serial. Modes
            // 0 and 4 stay as they are.
            if (mode >= 1 && mode <= 3) connectMode_.store(3);
        } else {
            std::memset(lastUsedSerialNumber_, 0, sizeof lastUsedSerialNumber_);
            std::memset(lastUsedTag_, 0, sizeof lastUsedTag_);
        }
    }
    released.Finish();
    if (result != 0) Notify(chDeviceList);
    return result;
}

bool TKIVDeviceDriver::Disconnect() {
    std::lock_guard op(opMutex_);
    return !shutDown_ && DisconnectOp();
}

bool TKIVDeviceDriver::DisconnectOp() {
    Released released;
    {
        std::lock_guard lock(lock_);
        if (!connected_) return false;
        ReleaseConnection(*connected_, released);
    }
    released.Finish();
    Notify(chDeviceList);
    return true;
}

bool TKIVDeviceDriver::IsConnected() {
    std::lock_guard lock(lock_);
    return IsConnectedLocked();
}

bool TKIVDeviceDriver::AutoConnect() {
    std::lock_guard op(opMutex_);
    return !shutDown_ && AutoConnectOp();
}

bool TKIVDeviceDriver::AutoConnectOp() {
    std::vector<tDeviceListElement> records;
    {
        std::lock_guard lock(lock_);
        // The early return keeps records non-empty, so front() below is valid.
        if (attached_.empty()) return false;
        for (const auto& entry : attached_) records.push_back(entry->record);
    }
    bool connected = false;
    const int32_t mode = connectMode_.load();
    // Works on a copy taken under lock_, because ConnectOp takes lock_ itself. ConnectOp runs only
    // with nothing connected, so it returns 1 or 0.
    for (const auto& record : records) {
        if (IsConnected()) break;
        if (mode == 3) {
            if (std::memcmp(record.aucSerialNumber, lastUsedSerialNumber_, 16) == 0)
                connected |= ConnectOp(record.uiHandle) != 0;
        } else if (mode == 2) {
            if (std::memcmp(record.aucTag, lastUsedTag_, 32) == 0) connected |= ConnectOp(record.uiHandle) != 0;
        }
    }
    // Modes 3 and 2 try matches first. Mode 1 then takes the first attached meter, mode 4 the
    // first whose tag is not "REFERENCE". Mode 0 never connects.
    if (!IsConnected()) {
        if (mode == 1) {
            connected |= ConnectOp(records.front().uiHandle) != 0;
        } else if (mode == 4) {
            auto other = std::find_if(records.begin(), records.end(),
                                      [](const auto& record) { return TagText(record) != "REFERENCE"; });
            if (other != records.end()) connected |= ConnectOp(other->uiHandle) != 0;
        }
    }
    return connected;
}

void TKIVDeviceDriver::SetConnectMode(int32_t mode) {
    std::lock_guard op(opMutex_);
    if (shutDown_) return;
    connectMode_.store(mode);
    AutoConnectOp();
}

int32_t TKIVDeviceDriver::SetLastUsedSerialNumber(const char* serialNumber) {
    std::lock_guard op(opMutex_);
    if (shutDown_) return 0;
    std::memset(lastUsedSerialNumber_, 0, sizeof lastUsedSerialNumber_);
    // At most 15 chars are copied into the zeroed buffer, so it stays terminated. A null argument
    // just clears it.
    if (serialNumber) std::strncpy(lastUsedSerialNumber_, serialNumber, 15);
    return AutoConnectOp() ? 1 : 0;
}

int32_t TKIVDeviceDriver::SetLastUsedTag(const char* tag) {
    std::lock_guard op(opMutex_);
    if (shutDown_) return 0;
    std::memset(lastUsedTag_, 0, sizeof lastUsedTag_);
    if (tag) std::strncpy(lastUsedTag_, tag, 31);
    return AutoConnectOp() ? 1 : 0;
}

void TKIVDeviceDriver::TagSent(const uint16_t* units) {
    std::lock_guard op(opMutex_);
    std::memset(lastUsedTag_, 0, sizeof lastUsedTag_);
    // Keeps the low byte of each unit, e.g. u"Ab" gives "Ab", up to 19 chars; the zeroed remainder
    // terminates it.
    for (size_t i = 0; i < 19 && units[i] != 0; ++i) lastUsedTag_[i] = static_cast<char>(units[i] & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Queries and notifications.

void TKIVDeviceDriver::SetWindow(int fd) {
    channel_.SetTarget(fd);
    // A new target has no ncData waiting, so the next pulses post one.
    dataOutstanding_.store(false);
}

bool TKIVDeviceDriver::TestAndClear(Flag flag) {
    std::lock_guard lock(lock_);
    // Reading and clearing under lock_ means a flag Notify sets in between is not lost.
    bool* target = flag == Flag::DeviceList ? &newDeviceList_ : flag == Flag::Status ? &newStatus_ : &newPulseCounter_;
    const bool value = *target;
    *target = false;
    return value;
}

int32_t TKIVDeviceDriver::AttachedCount() {
    std::lock_guard lock(lock_);
    // Recorded so that CopyAttachedList copies no more than the count the caller sized its buffer
    // by.
    lastReportedCount_ = static_cast<int32_t>(attached_.size());
    return lastReportedCount_;
}

int32_t TKIVDeviceDriver::CopyAttachedList(tDeviceListElement* destination) {
    std::lock_guard lock(lock_);
    // If the list grew since AttachedCount, the copy stays within the reported count; if it
    // shrank, fewer are copied and the return says how many.
    const int32_t count = std::min(lastReportedCount_, static_cast<int32_t>(attached_.size()));
    for (int32_t i = 0; i < count; ++i) destination[i] = attached_[static_cast<size_t>(i)]->record;
    return count;
}

bool TKIVDeviceDriver::CopyConnectedRecord(tDeviceListElement* destination) {
    std::lock_guard lock(lock_);
    if (!connected_) return false;
    *destination = connected_->record;
    return true;
}

std::shared_ptr<TKIVCommunicator> TKIVDeviceDriver::Communicator() {
    std::lock_guard lock(lock_);
    return connected_ ? connected_->communicator : nullptr;
}

void TKIVDeviceDriver::DataTaken() { dataOutstanding_.store(false); }

TChangeMask TKIVDeviceDriver::UpdateConnectedRecord(const TKIVCommunicator* communicator,
                                                    const std::function<TChangeMask(tDeviceListElement&)>& update) {
    std::lock_guard lock(lock_);
    // A report from a read thread of an older connection finds another communicator here and
    // changes nothing.
    if (!connected_ || connected_->communicator.get() != communicator) return 0;
    return update(connected_->record);
}

void TKIVDeviceDriver::Notify(TChangeMask mask) {
    // Flags are set even when no channel is open, so the owner can still poll them through
    // TestAndClear.
    if (mask & (chDeviceList | chStatus | chPulseCounter)) {
        std::lock_guard lock(lock_);
        if (mask & chDeviceList) newDeviceList_ = true;
        if (mask & chStatus) newStatus_ = true;
        if (mask & chPulseCounter) newPulseCounter_ = true;
    }
    if (!channel_.IsOpen()) return;
    const bool service = IsServiceMode();
    for (const auto& entry : kNotificationOrder) {
        if ((mask & entry.bit) == 0 || (entry.serviceOnly && !service)) continue;
        // One ncData stands for every pulse until the owner looks at the queue again, so that a
        // fast meter cannot fill the channel and crowd out the other notifications. An ncData that
        // the channel dropped stands for nothing: the next pulses post it again.
        if (entry.bit == chData) {
            // Only the caller that flips the flag from false posts.
            if (dataOutstanding_.exchange(true)) continue;
            if (!channel_.Post(messageId_, entry.code, handle_)) dataOutstanding_.store(false);
            continue;
        }
        channel_.Post(messageId_, entry.code, handle_);
    }
}

}  // namespace sorvik
