#include "binding/sorvik_device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "binding/pulse_reader.h"
#include "diagnostics/error_handler.h"
#include "platform/system_info.h"

namespace ergolux {

namespace {

constexpr const char* kProcess = "TSorvikDevice";
// The name the log and the messages give the library; the file loaded is the SONAME.
constexpr const char* kLibraryName = "libsorvik.so";
constexpr const char* kMissingExport = "Error loading DLL";
// A fast meter's queue is drained by notifications; this timer only picks up pulses whose
// notification was lost (a full pipe while the main thread was busy).
constexpr int kSafetyDrainMs = 1000;

// The 28 exports the application binds, and what else it uses of the library: the batch take of
// pulses, the dropped-pulse count and the simulated meters of the demonstration mode.
// Kept by hand in the header's order, several exports a line.
// clang-format off
#define SORVIK_BOUND_EXPORTS(X)                                                                \
    X(DLLCreateDeviceDriver) X(DLLRemoveDeviceDriver) X(DLLGetMessageNumber)                   \
    X(DLLSetMessageWndHandle) X(DLLGetVersion) X(DLLSetConnectMode) X(DLLKivConnect)          \
    X(DLLKivDisconnect) X(DLL_Is_Connected) X(DLLGetKivDeviceCount) X(DLLGetKivDeviceList)    \
    X(DLLGetActConnectedDevice) X(DLLGetActKivStatus) X(DLLGetActKivPulseCounter)             \
    X(DLLGetDataInFifoCount) X(DLLGetDataFromFifo) X(DLLSendNewTagWide) X(DLLSendNewRange)    \
    X(DLLSendNewEnScaleFactor) X(DLLSendNewDeviceTime) X(DLLGetConnectMode)                   \
    X(DLLSetLastUsedSN) X(DLLSetLastUsedTag) X(DLL_If_NewDeviceListPresent)                   \
    X(DLL_If_NewKivStatusPresent) X(DLL_If_NewKivPulseCounterPresent) X(DLLGetActDeviceTime)  \
    X(DLLSendNewTag)                                                                           \
    X(DLLGetDataFromFifoBatch) X(DLLGetDroppedPulseCount) X(SorvikSimPlug) X(SorvikSimUnplug) X(SorvikSimStartStream)     \
    X(SorvikSimStopStream) X(SorvikSimSetWriteFails) X(SorvikSimTakeOutputReport) X(SorvikSimInjectReport)
// clang-format on

}  // namespace

// One export of the library, called like the function it holds. An export the library lacks is
// answered by the binding instead: it reports the call to its owner and gives 0 (or nothing).
template <typename R, typename... A>
class TSorvikDevice::Export<R (*)(A...)> {
public:
    void Bind(void* function, const char* name, TSorvikDevice* owner) {
        function_ = reinterpret_cast<R (*)(A...)>(function);
        name_ = name;
        owner_ = owner;
    }

    bool Bound() const { return function_ != nullptr; }

    R operator()(A... args) const {
        if (function_) return function_(args...);
        owner_->ReportMissingExport(name_);
        if constexpr (!std::is_void_v<R>) return R{};
    }

private:
    R (*function_)(A...) = nullptr;
    const char* name_ = "";
    TSorvikDevice* owner_ = nullptr;
};

struct TSorvikDevice::Library {
    void* handle = nullptr;
    std::string foundPath;  // as the loader found it
#define X(name) Export<decltype(&::name)> name;
    SORVIK_BOUND_EXPORTS(X)
#undef X

    bool Load(const std::string& path, TSorvikDevice* owner) {
        // RTLD_NODELETE: the simulated meters' stream threads belong to the library, not to a
        // driver object; its code must stay mapped while any of them may still run.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) return false;
        // A bare name was looked up along the loader's search path: keep where it was found.
        link_map* map = nullptr;
        foundPath = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name
                        ? std::string(map->l_name)
                        : path;
#define X(name) name.Bind(dlsym(handle, #name), #name, owner);
        SORVIK_BOUND_EXPORTS(X)
#undef X
        return true;
    }

    ~Library() {
        if (handle) dlclose(handle);
    }
};

std::vector<std::string> TSorvikDevice::DefaultLibraryPaths() {
    // The program's own folder (the build tree, a program unpacked beside its library), then the
    // loader's search path, as a packaged installation expects (LD_LIBRARY_PATH, the loader
    // cache, the system's library folders), then the library folder of the installation the
    // program belongs to, wherever it was moved and whether or not the loader cache knows it.
    const std::string exeFolder = SystemInfo().ExeFolder();
    return {exeFolder + "/" + SORVIK_SONAME, SORVIK_SONAME,
            exeFolder + "/" + ERGOLUX_LIBDIR_FROM_BINDIR + "/" + SORVIK_SONAME};
}

void TSorvikDevice::ReportMissingExport(const char* name) noexcept {
    try {
        ErrorHandler().LogError(rmLogOnly, kProcess, 9, kMissingExport, name);
        if (OnError) OnError(*this, kMissingExport);
    } catch (...) {
        // A substitute answers 0 whatever the owner's handler does.
    }
}

TSorvikDevice::TSorvikDevice() : TSorvikDevice(DefaultLibraryPaths()) {}

TSorvikDevice::TSorvikDevice(const std::vector<std::string>& libraryPaths, ErrorEvent onError)
    : OnError(std::move(onError)) {
    try {
        Create(libraryPaths);
    } catch (...) {
        // The destructor does not run for a half-made object: release what was made.
        if (lib_ && driverHandle_ != 0) lib_->DLLRemoveDeviceDriver(driverHandle_);
        notifier_.reset();
        if (pipeRead_ >= 0) ::close(pipeRead_);
        if (pipeWrite_ >= 0) ::close(pipeWrite_);
        throw;
    }
}

void TSorvikDevice::Create(const std::vector<std::string>& libraryPaths) {
    auto lib = std::make_unique<Library>();
    for (const auto& path : libraryPaths) {
        if (lib->Load(path, this)) {
            libraryPath_ = lib->foundPath;
            break;
        }
    }
    if (!lib->handle) {
        ErrorHandler().LogError(rmLogOnly, kProcess, 9, kLibraryName, "");
        throw std::runtime_error("Load library libsorvik.so failed.");
    }
    lib_ = std::move(lib);

    driverHandle_ = lib_->DLLCreateDeviceDriver();
    if (driverHandle_ == 0) {
        // Handle 0 would address some other driver object of the process.
        ErrorHandler().LogError(rmLogOnly, kProcess, 9, kLibraryName, "DLLCreateDeviceDriver");
        throw std::runtime_error("Create driver object in libsorvik.so failed.");
    }
    messageId_ = lib_->DLLGetMessageNumber();

    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        const std::string reason = std::strerror(errno);
        ErrorHandler().LogError(rmLogOnly, kProcess, 9, kLibraryName, "notification pipe: " + reason);
        throw std::runtime_error("Notification pipe for libsorvik.so failed: " + reason);
    }
    pipeRead_ = fds[0];
    pipeWrite_ = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipeRead_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadNotifications(); });
    lib_->DLLSetMessageWndHandle(driverHandle_, pipeWrite_);

    lib_->DLLGetVersion(&driverVersion_.major, &driverVersion_.minor, &driverVersion_.release, &driverVersion_.build);

    continuation_ = std::make_unique<QTimer>();
    continuation_->setSingleShot(true);
    continuation_->setInterval(0);
    QObject::connect(continuation_.get(), &QTimer::timeout, [this] { WndProc(ncData); });
    safetyDrain_ = std::make_unique<QTimer>();
    QObject::connect(safetyDrain_.get(), &QTimer::timeout, [this] {
        FollowPulseHandler();
        if (HasPulseHandler() && (!pulses_.Empty() || DataCount() > 0)) WndProc(ncData);
    });
    safetyDrain_->start(kSafetyDrainMs);

    // A library with the batch export has its queue emptied by a thread of ours (see
    // TPulseReader); one without it is read on the main thread alone.
    if (lib_->DLLGetDataFromFifoBatch.Bound()) {
        reader_ = std::make_unique<TPulseReader>(
            [this](float* energies, double* times, std::uint8_t* negatives, std::int32_t maxCount) {
                return lib_->DLLGetDataFromFifoBatch(driverHandle_, energies, times, negatives, maxCount);
            },
            [this] {
                // On the reader's thread: the drain runs on the main thread, unless one is due there.
                QMetaObject::invokeMethod(
                    notifier_.get(), [this] { WndProc(ncData); }, Qt::QueuedConnection);
            },
            pulses_.Capacity());
    }
}

TSorvikDevice::~TSorvikDevice() {
    reader_.reset();  // first: it calls the library
    safetyDrain_.reset();
    continuation_.reset();
    if (lib_) {
        lib_->DLLSetMessageWndHandle(driverHandle_, 0);
        lib_->DLLRemoveDeviceDriver(driverHandle_);
    }
    notifier_.reset();
    if (pipeRead_ >= 0) ::close(pipeRead_);
    if (pipeWrite_ >= 0) ::close(pipeWrite_);
    lib_.reset();
}

// --- notifications ----------------------------------------------------------------------

void TSorvikDevice::ReadNotifications() {
    try {
        std::uint8_t buffer[sizeof(tSorvikNotification) * 256];
        for (;;) {
            const ssize_t n = ::read(pipeRead_, buffer, sizeof buffer);
            if (n > 0) {
                pending_.insert(pending_.end(), buffer, buffer + n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // empty (EAGAIN) or closed
        }
        // Handlers may run a nested event loop (a question to the user), which brings us back
        // here: take the whole records out before handling any of them.
        const size_t whole = pending_.size() / sizeof(tSorvikNotification);
        std::vector<tSorvikNotification> records(whole);
        if (whole > 0) std::memcpy(records.data(), pending_.data(), whole * sizeof(tSorvikNotification));
        pending_.erase(pending_.begin(), pending_.begin() + whole * sizeof(tSorvikNotification));
        FollowPulseHandler();
        for (const auto& record : records) {
            if (record.uiMessage != messageId_) continue;
            WndProc(record.uiWParam);
        }
    } catch (...) {
        // Nothing may reach Qt's event loop; WndProc already logs what its handlers throw.
    }
}

void TSorvikDevice::WndProc(std::uint32_t code) {
    try {
        switch (code) {
            case ncDeviceList:
                ReadDeviceList();
                break;
            case ncStatus:
                ReadStatus();
                break;
            case ncPulseCounter:
                ReadPulseCounter();
                break;
            case ncData:
                FollowPulseHandler();
                if (reader_) reader_->Kick();
                // A drain already posted for a later turn takes these pulses too: one drain a turn.
                if (HasPulseHandler() && !continuation_->isActive()) DrainData();
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        ErrorHandler().LogError(rmLogOnly, kProcess, 0, e.what(), "WndProc");
        // The pulses behind the failure are handed over on the next turn instead of waiting for
        // the next pulse's notification, which may never come once the meter has stopped.
        if (code == ncData) ScheduleDrain();
    } catch (...) {
        ErrorHandler().LogError(rmLogOnly, kProcess, 0, "unknown exception", "WndProc");
        if (code == ncData) ScheduleDrain();
    }
}

void TSorvikDevice::ReadDeviceList() {
    const int count = lib_->DLLGetKivDeviceCount(driverHandle_);
    deviceCount_ = count > 0 ? count : 0;
    deviceList_.assign(static_cast<size_t>(deviceCount_), tDeviceListElement{});
    if (deviceCount_ > 0) {
        // A meter unplugged since the count leaves fewer records than counted.
        const int written = lib_->DLLGetKivDeviceList(driverHandle_, deviceList_.data());
        if (written >= 0 && written < deviceCount_) {
            deviceCount_ = written;
            deviceList_.resize(static_cast<size_t>(written));
        }
    }
    if (lib_->DLL_Is_Connected(driverHandle_) >= 1) {
        tDeviceListElement device{};
        if (lib_->DLLGetActConnectedDevice(driverHandle_, &device))
            connectedDevice_ = device;
        else
            connectedDevice_.uiHandle = 0;
    } else {
        connectedDevice_.uiHandle = 0;
    }
    if (OnDeviceListChanged) OnDeviceListChanged(*this);
}

void TSorvikDevice::ReadStatus() {
    if (lib_->DLL_Is_Connected(driverHandle_) <= 0) return;
    lib_->DLLGetActKivStatus(driverHandle_, &status_);
    if (OnStatusChanged) OnStatusChanged(*this);
}

void TSorvikDevice::ReadPulseCounter() {
    if (lib_->DLL_Is_Connected(driverHandle_) <= 0) return;
    lib_->DLLGetActKivPulseCounter(driverHandle_, &pulseCounter_);
    if (OnPulseCounterChanged) OnPulseCounterChanged(*this);
}

void TSorvikDevice::DrainData() {
    const auto start = std::chrono::steady_clock::now();
    bool worked = false;
    bool queueMayHoldMore = true;
    for (;;) {
        if (pulses_.Empty()) {
            if (!queueMayHoldMore) return;
            if (worked && std::chrono::steady_clock::now() - start >= drainBudget_) {
                ScheduleDrain();
                return;
            }
            const std::size_t taken = reader_ ? reader_->Take(pulses_) : TakeFromLibrary();
            if (taken == 0) return;
            // From the library directly, less than a full batch means the queue was empty at the
            // take, and a pulse queued since then posts a new notification. The reader tells when
            // it has more.
            queueMayHoldMore = reader_ || taken == pulses_.Capacity();
        }
        HandOver();
        worked = true;
        if (!HasPulseHandler()) return;  // a handler was removed: the rest waits
    }
}

std::size_t TSorvikDevice::TakeFromLibrary() {
    if (lib_->DLLGetDataFromFifoBatch.Bound()) {
        const int n =
            lib_->DLLGetDataFromFifoBatch(driverHandle_, pulses_.EnergyBuffer(), pulses_.TimeBuffer(),
                                          pulses_.NegativeBuffer(), static_cast<std::int32_t>(pulses_.Capacity()));
        const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
        pulses_.Filled(taken);
        return taken;
    }
    // A library without the batch export: one pulse per call, while the queue reports more.
    if (lib_->DLL_Is_Connected(driverHandle_) <= 0 || DataCount() <= 0) return 0;
    std::size_t n = 0;
    while (n < pulses_.Capacity()) {
        // A take that fails (the export missing, the meter gone) ends the batch: looping on a
        // count nobody can lower would hold the main thread for good.
        if (lib_->DLLGetDataFromFifo(driverHandle_, pulses_.EnergyBuffer() + n, pulses_.TimeBuffer() + n,
                                     pulses_.NegativeBuffer() + n) <= 0)
            break;
        ++n;
        if (DataCount() <= 0) break;
    }
    pulses_.Filled(n);
    return n;
}

// Hands the waiting pulses over until none is left. A handler may run a nested event loop whose
// drains come back here: they find the pulses this one has not handed over yet at the front of
// the same batch, so the order holds and no pulse is handed over twice.
void TSorvikDevice::HandOver() {
    while (!pulses_.Empty() && OnNewPulses) {
        const std::uint64_t before = pulses_.TakenTotal();
        try {
            OnNewPulses(*this, pulses_);
        } catch (...) {
            if (pulses_.TakenTotal() == before) pulses_.Take(1);
            throw;
        }
        // A handler that took none has had them all.
        if (pulses_.TakenTotal() == before) pulses_.Take(pulses_.Size());
    }
}

// The reader takes pulses while a handler is there to receive them; otherwise they stay in the
// library's queue. Whether one is assigned is looked at whenever the main thread comes here.
void TSorvikDevice::FollowPulseHandler() {
    if (reader_) reader_->SetTaking(HasPulseHandler());
}

// A drain on a later turn of the event loop (a zero timer: whatever else waits runs first); at
// most one is waiting at any time.
void TSorvikDevice::ScheduleDrain() {
    if (!continuation_->isActive()) continuation_->start();
}

void TSorvikDevice::SetDrainLimits(std::size_t batchCapacity, std::chrono::microseconds budget) {
    pulses_.SetCapacity(std::max<std::size_t>(batchCapacity, 1));
    if (reader_) reader_->SetBatchCapacity(pulses_.Capacity());
    drainBudget_ = std::max(budget, std::chrono::microseconds(0));
}

// --- commands ---------------------------------------------------------------------------

void TSorvikDevice::SetConnectMode(std::uint16_t mode) { lib_->DLLSetConnectMode(driverHandle_, mode); }

bool TSorvikDevice::ConnectIndex(int index) {
    if (index < 0 || index >= static_cast<int>(deviceList_.size())) return false;
    return lib_->DLLKivConnect(driverHandle_, deviceList_[static_cast<size_t>(index)].uiHandle) == 1;
}

bool TSorvikDevice::Disconnect() { return lib_->DLLKivDisconnect(driverHandle_) != 0; }

bool TSorvikDevice::IsConnected() { return lib_->DLL_Is_Connected(driverHandle_) > 0; }

int TSorvikDevice::DataCount() {
    const std::size_t here = pulses_.Size() + (reader_ ? reader_->Buffered() : 0);
    const long long total = static_cast<long long>(lib_->DLLGetDataInFifoCount(driverHandle_)) + here;
    return static_cast<int>(std::min<long long>(total, INT32_MAX));
}

int TSorvikDevice::DroppedPulseCount() {
    // Older libraries do not count: nothing to report, and no "Error loading DLL" at every look.
    if (!lib_->DLLGetDroppedPulseCount.Bound()) return 0;
    return lib_->DLLGetDroppedPulseCount(driverHandle_);
}

bool TSorvikDevice::SendTag(const std::string& tagUtf8) {
    const QString text = QString::fromStdString(tagUtf8);
    std::vector<std::uint16_t> units(text.utf16(), text.utf16() + text.size());
    units.push_back(0);
    return lib_->DLLSendNewTagWide(driverHandle_, units.data()) != 0;
}

bool TSorvikDevice::SendRange(int range) { return lib_->DLLSendNewRange(driverHandle_, range) != 0; }

bool TSorvikDevice::SendScaleFactor(float factor) { return lib_->DLLSendNewEnScaleFactor(driverHandle_, factor) != 0; }

bool TSorvikDevice::SendDeviceTime(double dateTime) { return lib_->DLLSendNewDeviceTime(driverHandle_, dateTime) != 0; }

tDeviceListElement TSorvikDevice::DeviceList(int index) const {
    if (index < 0 || index >= static_cast<int>(deviceList_.size())) return tDeviceListElement{};
    return deviceList_[static_cast<size_t>(index)];
}

// --- simulated meters -------------------------------------------------------------------

int TSorvikDevice::SimPlug(const std::string& serialNumber, const std::string& tagUtf8, std::uint8_t hwVersion,
                           std::uint8_t mainVersion, std::uint8_t subVersion) {
    return lib_->SorvikSimPlug(serialNumber.c_str(), tagUtf8.c_str(), hwVersion, mainVersion, subVersion);
}

bool TSorvikDevice::SimUnplug(int simId) { return lib_->SorvikSimUnplug(simId) != 0; }

bool TSorvikDevice::SimStartStream(int simId, double pulseRateHz, double meanEnergyMicroJ, double relStdDevPercent) {
    return lib_->SorvikSimStartStream(simId, pulseRateHz, meanEnergyMicroJ, relStdDevPercent) != 0;
}

bool TSorvikDevice::SimStopStream(int simId) { return lib_->SorvikSimStopStream(simId) != 0; }

bool TSorvikDevice::SimSetWriteFails(int simId, bool on) {
    return lib_->SorvikSimSetWriteFails(simId, on ? 1 : 0) != 0;
}

bool TSorvikDevice::SimTakeOutputReport(int simId, std::uint8_t report65[SORVIK_OUTPUT_REPORT_SIZE]) {
    return lib_->SorvikSimTakeOutputReport(simId, report65) != 0;
}

bool TSorvikDevice::SimInjectReport(int simId, const std::uint8_t* data, int length) {
    return lib_->SorvikSimInjectReport(simId, data, length) != 0;
}

bool TSorvikDevice::SimSendDamagedPulseReport(int simId, int pulses) {
    // A pulse-data report (0x81) whose block time stamp, 12 s after the meter's epoch, lies
    // before any valid clock reading: the library discards its entries and counts them.
    constexpr std::uint8_t kPulseDataReport = 0x81;
    constexpr std::int32_t kInvalidSeconds = 12;
    constexpr int kEntryOffset = 15, kEntrySize = 6, kMaxEntries = 8;
    pulses = std::clamp(pulses, 1, kMaxEntries);
    std::uint8_t report[64] = {};
    report[0] = kPulseDataReport;
    std::memcpy(&report[3], &kInvalidSeconds, sizeof kInvalidSeconds);
    report[13] = 1;  // range
    report[14] = static_cast<std::uint8_t>(pulses);
    for (int k = 0; k < pulses; ++k) {
        const float nanojoules = 1000.0f;
        const std::uint16_t delta = 1;
        std::memcpy(&report[kEntryOffset + kEntrySize * k], &nanojoules, sizeof nanojoules);
        std::memcpy(&report[kEntryOffset + kEntrySize * k + 4], &delta, sizeof delta);
    }
    return SimInjectReport(simId, report, sizeof report);
}

}  // namespace ergolux
