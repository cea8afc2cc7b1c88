#pragma once
// TSorvikDevice: the application's only contact with the driver library libsorvik.so.
//
// It loads the library at run time by its SONAME (dlopen: first from the program's own folder,
// then through the loader's search path, then from the library folder beside the program's
// installation), binds its exports by name, creates one driver object in it and gives
// it the write end of a notification pipe. The read end is watched with a QSocketNotifier on the
// thread that created this object, which must be the main thread and run a Qt event loop; every
// notification is turned into reads of the library's records and queue and into the events below.
//
// Events are plain callbacks (std::function), assigned by the owner, empty at creation. They are
// raised on the main thread, from inside the event loop:
//   OnDeviceListChanged(sender)    after the attached list (and connected meter) was read
//   OnStatusChanged(sender)        after the connected meter's status was read
//   OnPulseCounterChanged(sender)  after the connected meter's pulse counters were read
//   OnNewPulses(sender, pulses)    pulses taken from the library's queue, a batch at a time, in
//                                  the order the meter measured them (energy in microjoules, time
//                                  a date-time: days since 30.12.1899, local time); the handler
//                                  takes them off the batch (see TPulseBatch for the rules)
//   OnError(sender, message)       a call reached an export the library lacks (below); also
//                                  raised while the object is created or destroyed, so it may be
//                                  given to the constructor
// While OnNewPulses is empty, pulses stay in the library's queue (which keeps the newest
// 100000).
//
// Bounded delivery: pulses are taken with one library call per batch (DLLGetDataFromFifoBatch, up
// to BatchCapacity() pulses) by a thread of the binding (TPulseReader), which keeps the library's
// queue empty even while the main thread is held up; a library without that export is read on
// the main thread, one pulse per call. One turn of the event loop hands over batches for at most
// DrainBudget() (at least one batch); what is left is handed over on a later turn, so that timers,
// the window's repaint and the user's input run in between however fast the meter sends.
//
// An exception thrown by a handler is caught and logged (code 0, process "TSorvikDevice"); it
// never reaches Qt. The pulses an OnNewPulses handler took before it threw count as handed over (the first pulse of the batch when it took
// none, so that a handler that always fails cannot hold the queue up); the other pulses are
// handed over on the next turn of the event loop.
//
// A library export that is missing is replaced by a substitute that logs "Error loading DLL" with
// the export's name, raises OnError(sender, "Error loading DLL") and returns 0, which reads as a
// failed or empty answer. The binding shows nothing itself: its owner tells the user.
//
// Everything here runs on the main thread, and the object is not thread-safe; only the reader's
// thread calls the library beside it, to take pulses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding/pulse_batch.h"
#include "sorvik.h"

class QSocketNotifier;
class QTimer;

namespace ergolux {

class TPulseReader;

struct TDriverVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;
};

class TSorvikDevice {
public:
    using DeviceEvent = std::function<void(TSorvikDevice& sender)>;
    using NewPulsesEvent = std::function<void(TSorvikDevice& sender, TPulseBatch& pulses)>;
    using ErrorEvent = std::function<void(TSorvikDevice& sender, const std::string& message)>;

    // Loads the library from DefaultLibraryPaths(). On failure logs code 9 with the message
    // "libsorvik.so" and throws std::runtime_error("Load library libsorvik.so failed.").
    TSorvikDevice();
    // The same with the candidate files given, tried in order (tests, tools), and OnError
    // assigned before the library is first called.
    explicit TSorvikDevice(const std::vector<std::string>& libraryPaths, ErrorEvent onError = {});
    // Removes the driver object, stops watching, closes the pipe and unloads the library.
    ~TSorvikDevice();

    TSorvikDevice(const TSorvikDevice&) = delete;
    TSorvikDevice& operator=(const TSorvikDevice&) = delete;

    // <program folder>/libsorvik.so.1, then libsorvik.so.1 through the loader's search path, then
    // <program folder>/../lib/libsorvik.so.1 (the installation's library folder; the major number
    // is the library's).
    static std::vector<std::string> DefaultLibraryPaths();
    // The file that was loaded, as the loader found it.
    const std::string& LibraryPath() const { return libraryPath_; }

    // --- connection ------------------------------------------------------------------------
    // 0 manual, 1 first meter found, 2 last tag, 3 last serial number, 4 first not "REFERENCE".
    void SetConnectMode(std::uint16_t mode);
    // Connects the meter at `index` of the device list of the last device-list notification.
    // False for an index outside that list.
    bool ConnectIndex(int index);
    bool Disconnect();
    bool IsConnected();
    // Pulses waiting to be handed over: in the library's queue and taken from it.
    int DataCount();
    // Pulses the library has discarded since the meter was connected (a full queue, damaged
    // reports); 0 when no meter is connected.
    int DroppedPulseCount();

    // --- delivery of pulses ----------------------------------------------------------------
    static constexpr std::size_t DefaultBatchCapacity = 4096;
    static constexpr std::chrono::microseconds DefaultDrainBudget{5000};
    // Pulses per library call, and the time one turn of the event loop may spend handing them
    // over (0: one batch a turn). Tests and benchmarks change them.
    void SetDrainLimits(std::size_t batchCapacity, std::chrono::microseconds budget);
    std::size_t BatchCapacity() const { return pulses_.Capacity(); }
    std::chrono::microseconds DrainBudget() const { return drainBudget_; }

    // --- commands (true when the meter took the report) -------------------------------------
    bool SendTag(const std::string& tagUtf8);
    bool SendRange(int range);
    bool SendScaleFactor(float factor);
    bool SendDeviceTime(double dateTime);

    // --- state of the last notifications ---------------------------------------------------
    int DeviceCount() const { return deviceCount_; }
    // A copy of the list entry; an all-zero entry for an index outside the list.
    tDeviceListElement DeviceList(int index) const;
    // The connected meter; when none is connected only uiHandle is 0 and the rest keeps the
    // previous meter's record.
    const tDeviceListElement& ConnectedDevice() const { return connectedDevice_; }
    const tKivStatus& Status() const { return status_; }
    const tKivPulseCounter& PulseCounter() const { return pulseCounter_; }
    const TDriverVersion& DriverVersion() const { return driverVersion_; }
    std::int32_t DriverHandle() const { return driverHandle_; }

    // --- simulated meters (demonstration mode, tests) --------------------------------------
    // Plugs a simulated meter; returns its id (> 0) or 0.
    int SimPlug(const std::string& serialNumber, const std::string& tagUtf8, std::uint8_t hwVersion = 1,
                std::uint8_t mainVersion = 1, std::uint8_t subVersion = 0);
    bool SimUnplug(int simId);
    bool SimStartStream(int simId, double pulseRateHz, double meanEnergyMicroJ, double relStdDevPercent);
    bool SimStopStream(int simId);
    bool SimSetWriteFails(int simId, bool on);
    // The oldest output report written to the simulated meter (65 bytes), false when none.
    bool SimTakeOutputReport(int simId, std::uint8_t report65[SORVIK_OUTPUT_REPORT_SIZE]);
    // Hands one input report (1..64 bytes after the report id) to the connected driver object as
    // the meter would send it.
    bool SimInjectReport(int simId, const std::uint8_t* data, int length);
    // Makes the meter send a damaged pulse-data report (an invalid time stamp) of 1..8 pulses,
    // which the library loses and counts as dropped.
    bool SimSendDamagedPulseReport(int simId, int pulses);

    // --- events ----------------------------------------------------------------------------
    DeviceEvent OnDeviceListChanged;
    DeviceEvent OnStatusChanged;
    DeviceEvent OnPulseCounterChanged;
    NewPulsesEvent OnNewPulses;
    ErrorEvent OnError;

private:
    struct Library;
    template <typename F>
    class Export;

    // Logs a call of an export the library lacks and raises OnError; never throws.
    void ReportMissingExport(const char* name) noexcept;

    void Create(const std::vector<std::string>& libraryPaths);
    void ReadNotifications();
    void WndProc(std::uint32_t code);
    void ReadDeviceList();
    void ReadStatus();
    void ReadPulseCounter();
    bool HasPulseHandler() const { return static_cast<bool>(OnNewPulses); }
    void FollowPulseHandler();
    void DrainData();
    std::size_t TakeFromLibrary();
    void HandOver();
    void ScheduleDrain();

    std::unique_ptr<Library> lib_;
    std::string libraryPath_;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> safetyDrain_;
    std::unique_ptr<QTimer> continuation_;  // the drain of a later turn
    std::vector<std::uint8_t> pending_;     // a partly read notification record

    std::uint32_t messageId_ = 0;
    int deviceCount_ = 0;
    tDeviceListElement connectedDevice_{};
    tKivStatus status_{};
    tKivPulseCounter pulseCounter_{};
    std::int32_t driverHandle_ = 0;
    std::vector<tDeviceListElement> deviceList_;
    TDriverVersion driverVersion_;
    TPulseBatch pulses_{DefaultBatchCapacity};
    std::chrono::microseconds drainBudget_ = DefaultDrainBudget;
    std::unique_ptr<TPulseReader> reader_;  // with the batch export
};

}  // namespace ergolux
