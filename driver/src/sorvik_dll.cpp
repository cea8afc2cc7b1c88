// The exported C interface. Every export looks its driver object up, catches every exception
// (none may cross the C boundary) and answers 0 where anything is missing.
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "driver_wrapper.h"
#include "hidapi_backend.h"
#include "kiv_device_driver.h"
#include "sim_bus.h"
#include "sorvik.h"

namespace sorvik {
namespace {

// hidapi's process-wide state, released after everything that used it.
struct HidapiRelease {
    // Runs when the Library object is destroyed. Members are destroyed in reverse order of
    // declaration, so this runs after the driver wrapper and the simulated bus are gone.
    ~HidapiRelease() { ReleaseHidapi(); }
};

// The library's global state, created when the library is loaded and destroyed when it is
// unloaded. The simulated bus outlives every driver object that uses it, and hidapi both.
struct Library {
    // Declared first so it is destroyed last. Moving it below the other members would release
    // hidapi while driver objects could still be using it.
    HidapiRelease hidapi;
    TSimBus simBus;
    // The wrapper is given a factory. Each call builds a composite controller from the hidapi back
    // end, when MakeHidapiController returns one, followed by a controller on the simulated bus.
    // Capturing this and using simBus is sound only because simBus is declared earlier, so it is
    // constructed before the wrapper and destroyed after it.
    TDriverWrapper driverWrapper{[this] {
        std::vector<std::unique_ptr<IHidController>> backEnds;
        // If hidapi yields no controller, only the simulated bus is offered, so simulated meters
        // still work without real hardware support.
        if (auto hid = MakeHidapiController()) backEnds.push_back(std::move(hid));
        backEnds.push_back(simBus.MakeController());
        return std::make_unique<TCompositeController>(std::move(backEnds));
    }};
};

// A namespace-scope object: constructed when the library is loaded and destroyed when it is
// unloaded. Every export reaches it through DriverWrapper() or g_library directly.
Library g_library;

TDriverWrapper& DriverWrapper() { return g_library.driverWrapper; }

template <typename Result, typename Body>
Result Guarded(Result onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// Runs `body` with the driver object named by `handle`; `unknown` when it names nothing.
template <typename Result, typename Body>
Result WithDriver(int32_t handle, Result unknown, Body&& body) noexcept {
    return Guarded(unknown, [&]() -> Result {
        // An empty result from Find (stale or never-issued handle) yields `unknown` without
        // calling body.
        auto driver = DriverWrapper().Find(handle);
        return driver ? body(*driver) : unknown;
    });
}

// Runs `body` with the connected meter's communicator; 0 when there is none.
template <typename Result, typename Body>
Result WithCommunicator(int32_t handle, Result none, Body&& body) noexcept {
    return WithDriver(handle, none, [&](TKIVDeviceDriver& driver) -> Result {
        // Empty while no meter is connected, so every communicator-based export answers `none` in
        // that case.
        auto communicator = driver.Communicator();
        return communicator ? body(driver, *communicator) : none;
    });
}

}  // namespace
}  // namespace sorvik

using sorvik::TKIVCommunicator;
using sorvik::TKIVDeviceDriver;
using sorvik::WithCommunicator;
using sorvik::WithDriver;

extern "C" {

int32_t DLLCreateDeviceDriver(void) {
    // A creation failure and an exception both give 0, so callers treat 0 as "no driver object".
    return sorvik::Guarded(0, [] { return sorvik::DriverWrapper().CreateDriver(); });
}

int32_t DLLRemoveDeviceDriver(int32_t handle) {
    return sorvik::Guarded(0, [&] { return sorvik::DriverWrapper().RemoveDriver(handle) ? 1 : 0; });
}

int32_t DLLKivConnect(int32_t handle, int32_t key) {
    return WithDriver(handle, 0,
                      [&](TKIVDeviceDriver& d) { return d.Connect(static_cast<uint16_t>(key & 0xFFFF)) == 1 ? 1 : 0; });
}

int32_t DLLKivDisconnect(int32_t handle) {
    return WithDriver(handle, 0, [](TKIVDeviceDriver& d) { return d.Disconnect() ? 1 : 0; });
}

int32_t DLL_Is_Connected(int32_t handle) {
    return WithDriver(handle, 0, [](TKIVDeviceDriver& d) { return d.IsConnected() ? 1 : 0; });
}

void DLLSetMessageWndHandle(int32_t handle, int32_t fd) {
    WithDriver(handle, 0, [&](TKIVDeviceDriver& d) {
        // The descriptor that receives notification records; the monitor passes a pipe's write
        // end. The lambda returns 0 only so WithDriver has a Result type.
        d.SetWindow(fd);
        return 0;
    });
}

uint32_t DLLGetMessageNumber(void) { return sorvik::DriverWrapper().MessageId(); }

void DLLSetConnectMode(int32_t handle, int32_t mode) {
    // The unsigned cast also rejects negatives: -1 becomes 0xFFFFFFFF, which is above 4. Only
    // modes 0 to 4 reach the driver, and anything else is ignored silently.
    if (static_cast<uint32_t>(mode) > 4) return;
    WithDriver(handle, 0, [&](TKIVDeviceDriver& d) {
        d.SetConnectMode(mode);
        return 0;
    });
}

int32_t DLLGetConnectMode(int32_t handle) {
    return WithDriver(handle, 0, [](TKIVDeviceDriver& d) { return d.GetConnectMode(); });
}

int32_t DLLSetLastUsedSN(int32_t handle, const char* serialNumber) {
    // -1 (not 0) marks an unknown handle or an exception. The driver's own return value passes
    // through unchanged.
    return WithDriver(handle, -1, [&](TKIVDeviceDriver& d) { return d.SetLastUsedSerialNumber(serialNumber); });
}

int32_t DLLSetLastUsedTag(int32_t handle, const char* tag) {
    return WithDriver(handle, -1, [&](TKIVDeviceDriver& d) { return d.SetLastUsedTag(tag); });
}

int32_t DLL_If_NewDeviceListPresent(int32_t handle) {
    // Reading the flag clears it, so a second call returns 0 until the driver sets it again.
    return WithDriver(handle, 0,
                      [](TKIVDeviceDriver& d) { return d.TestAndClear(TKIVDeviceDriver::Flag::DeviceList) ? 1 : 0; });
}

int32_t DLLGetKivDeviceCount(int32_t handle) {
    return WithDriver(handle, 0, [](TKIVDeviceDriver& d) { return d.AttachedCount(); });
}

int32_t DLLGetKivDeviceList(int32_t handle, tDeviceListElement* list) {
    // Null output pointers are rejected before any lookup, so nothing is written through them.
    if (!list) return 0;
    return WithDriver(handle, 0, [&](TKIVDeviceDriver& d) { return d.CopyAttachedList(list); });
}

int32_t DLLGetActConnectedDevice(int32_t handle, tDeviceListElement* device) {
    if (!device) return 0;
    return WithDriver(handle, 0, [&](TKIVDeviceDriver& d) { return d.CopyConnectedRecord(device) ? 1 : 0; });
}

int32_t DLLGetDataInFifoCount(int32_t handle) {
    return WithDriver(handle, 0, [](TKIVDeviceDriver& d) {
        // Each FIFO export calls DataTaken before reading, even when no meter is connected.
        d.DataTaken();
        auto communicator = d.Communicator();
        return communicator ? static_cast<int32_t>(communicator->PulseCount()) : 0;
    });
}

int32_t DLLGetDataFromFifo(int32_t handle, float* energy, double* dateTime, uint8_t* negative) {
    if (!energy || !dateTime || !negative) return 0;
    return WithDriver(handle, 0, [&](TKIVDeviceDriver& d) {
        d.DataTaken();
        auto communicator = d.Communicator();
        return communicator && communicator->TakePulse(*energy, *dateTime, *negative) ? 1 : 0;
    });
}

int32_t DLLGetDataFromFifoBatch(int32_t handle, float* energies, double* dateTimes, uint8_t* negatives,
                                int32_t maxCount) {
    // maxCount is checked positive before the size_t cast, so a negative count can never turn into
    // a huge one.
    if (!energies || !dateTimes || !negatives || maxCount <= 0) return 0;
    return WithDriver(handle, 0, [&](TKIVDeviceDriver& d) {
        d.DataTaken();
        auto communicator = d.Communicator();
        return communicator ? static_cast<int32_t>(communicator->TakePulses(energies, dateTimes, negatives,
                                                                            static_cast<size_t>(maxCount)))
                            : 0;
    });
}

int32_t DLLGetDroppedPulseCount(int32_t handle) {
    return WithCommunicator(handle, 0, [](TKIVDeviceDriver&, TKIVCommunicator& c) {
        const uint64_t dropped = c.DroppedPulseCount();
        // The 64-bit count is clamped to the int32 range: 3,000,000,000 dropped pulses is reported
        // as 2147483647.
        return static_cast<int32_t>(dropped > INT32_MAX ? INT32_MAX : dropped);
    });
}

int32_t DLL_If_NewKivStatusPresent(int32_t handle) {
    return WithDriver(handle, 0,
                      [](TKIVDeviceDriver& d) { return d.TestAndClear(TKIVDeviceDriver::Flag::Status) ? 1 : 0; });
}

int32_t DLLGetActKivStatus(int32_t handle, tKivStatus* status) {
    if (!status) return 0;
    return WithCommunicator(handle, 0, [&](TKIVDeviceDriver&, TKIVCommunicator& c) {
        // CopyStatus returns nothing, so any connected meter yields 1.
        c.CopyStatus(*status);
        return 1;
    });
}

int32_t DLL_If_NewKivPulseCounterPresent(int32_t handle) {
    return WithDriver(handle, 0,
                      [](TKIVDeviceDriver& d) { return d.TestAndClear(TKIVDeviceDriver::Flag::PulseCounter) ? 1 : 0; });
}

int32_t DLLGetActKivPulseCounter(int32_t handle, tKivPulseCounter* counter) {
    if (!counter) return 0;
    return WithCommunicator(handle, 0, [&](TKIVDeviceDriver&, TKIVCommunicator& c) {
        c.CopyPulseCounter(*counter);
        return 1;
    });
}

double DLLGetActDeviceTime(int32_t handle) {
    // 0.0 means no connected meter or an exception.
    return WithCommunicator(handle, 0.0, [](TKIVDeviceDriver&, TKIVCommunicator& c) { return c.Clock(); });
}

int32_t DLLSendNewTag(int32_t handle, const char* tag) {
    if (!tag) return 0;
    return WithCommunicator(handle, 0, [&](TKIVDeviceDriver& d, TKIVCommunicator& c) {
        // Zero-initialised, and at most 19 units are copied, so units[19] always stays 0 as a
        // terminator. Each byte becomes one unit of the same value through uint8_t, without sign
        // extension: byte 0xE9 becomes 0x00E9.
        uint16_t units[20] = {};
        for (size_t i = 0; i < 19 && tag[i] != 0; ++i) units[i] = static_cast<uint8_t>(tag[i]);
        // The driver records the tag only after the meter accepted it.
        if (!c.SendTagWide(units)) return 0;
        d.TagSent(units);
        return 1;
    });
}

int32_t DLLSendNewTagWide(int32_t handle, const uint16_t* tag) {
    if (!tag) return 0;
    return WithCommunicator(handle, 0, [&](TKIVDeviceDriver& d, TKIVCommunicator& c) {
        uint16_t units[20] = {};
        // Wide tags longer than 19 units are cut to 19.
        for (size_t i = 0; i < 19 && tag[i] != 0; ++i) units[i] = tag[i];
        if (!c.SendTagWide(units)) return 0;
        d.TagSent(units);
        return 1;
    });
}

int32_t DLLSendNewRange(int32_t handle, int32_t range) {
    return WithCommunicator(handle, 0, [&](TKIVDeviceDriver&, TKIVCommunicator& c) {
        // Only the low byte is sent: range 256 becomes 0.
        return c.SendRange(static_cast<uint8_t>(range & 0xFF)) ? 1 : 0;
    });
}

int32_t DLLSendNewEnScaleFactor(int32_t handle, float factor) {
    return WithCommunicator(handle, 0,
                            [&](TKIVDeviceDriver&, TKIVCommunicator& c) { return c.SendScaleFactor(factor) ? 1 : 0; });
}

int32_t DLLSendNewDeviceTime(int32_t handle, double dateTime) {
    return WithCommunicator(handle, 0,
                            [&](TKIVDeviceDriver&, TKIVCommunicator& c) { return c.SendClock(dateTime) ? 1 : 0; });
}

// Checked at compile time, so the header and the build's project version cannot drift apart.
static_assert(SORVIK_VERSION_MAJOR == SORVIK_PROJECT_VERSION_MAJOR &&
                  SORVIK_VERSION_MINOR == SORVIK_PROJECT_VERSION_MINOR &&
                  SORVIK_VERSION_RELEASE == SORVIK_PROJECT_VERSION_RELEASE,
              "sorvik.h's version macros differ from the version of the project() call in CMakeLists.txt");

// Each pointer is optional; a null one is skipped.
void DLLGetVersion(uint16_t* major, uint16_t* minor, uint16_t* release, uint16_t* build) {
    if (major) *major = SORVIK_VERSION_MAJOR;
    if (minor) *minor = SORVIK_VERSION_MINOR;
    if (release) *release = SORVIK_VERSION_RELEASE;
    if (build) *build = SORVIK_VERSION_BUILD;
}

// Takes no handle: it acts on the wrapper, not on one driver object.
void DLLSetWorkingMode(int32_t code) { sorvik::DriverWrapper().SetWorkingMode(code); }

int32_t DLLSendBuffer(int32_t handle, uint8_t* buffer) {
    if (!buffer) return 0;
    return WithCommunicator(handle, 0,
                            [&](TKIVDeviceDriver&, TKIVCommunicator& c) { return c.SendRaw(buffer) ? 1 : 0; });
}

int32_t DLLGetDataInServiceFifoCount(int32_t handle) {
    return WithCommunicator(
        handle, 0, [](TKIVDeviceDriver&, TKIVCommunicator& c) { return static_cast<int32_t>(c.ServiceCount()); });
}

int32_t DLLGetDataFromServiceFifo(int32_t handle, tKivServiceItem* item) {
    if (!item) return 0;
    return WithCommunicator(handle, 0,
                            [&](TKIVDeviceDriver&, TKIVCommunicator& c) { return c.TakeServiceItem(*item) ? 1 : 0; });
}

int32_t DLLGetActServiceState(int32_t handle, tKivServiceState* state) {
    if (!state) return 0;
    return WithCommunicator(handle, 0, [&](TKIVDeviceDriver&, TKIVCommunicator& c) {
        c.CopyServiceState(*state);
        return 1;
    });
}

// ---- simulated meters --------------------------------------------------------------------

int32_t SorvikSimPlug(const char* serialNumber, const char* tagUtf8, uint8_t hwVersion, uint8_t mainVersion,
                      uint8_t subVersion) {
    // The simulated-meter exports act on g_library.simBus directly, not through a driver handle.
    // An exception gives 0.
    return sorvik::Guarded(
        0, [&] { return sorvik::g_library.simBus.Plug(serialNumber, tagUtf8, hwVersion, mainVersion, subVersion); });
}

int32_t SorvikSimUnplug(int32_t simId) {
    // Uses Unplug's default announce=true, so the bus posts its arrival-and-removal event.
    return sorvik::Guarded(0, [&] { return sorvik::g_library.simBus.Unplug(simId) ? 1 : 0; });
}

int32_t SorvikSimSetInstalling(int32_t simId, int32_t on) {
    return sorvik::Guarded(0, [&] { return sorvik::g_library.simBus.SetInstalling(simId, on != 0) ? 1 : 0; });
}

int32_t SorvikSimInjectReport(int32_t simId, const uint8_t* data, int32_t length) {
    // Zero or negative lengths are rejected before the size_t cast, which would otherwise turn -1
    // into a huge length.
    if (length <= 0) return 0;
    return sorvik::Guarded(
        0, [&] { return sorvik::g_library.simBus.InjectReport(simId, data, static_cast<size_t>(length)) ? 1 : 0; });
}

int32_t SorvikSimTakeOutputReport(int32_t simId, uint8_t* report65) {
    return sorvik::Guarded(0, [&] { return sorvik::g_library.simBus.TakeOutputReport(simId, report65) ? 1 : 0; });
}

int32_t SorvikSimSetWriteFails(int32_t simId, int32_t on) {
    return sorvik::Guarded(0, [&] { return sorvik::g_library.simBus.SetWriteFails(simId, on != 0) ? 1 : 0; });
}

int32_t SorvikSimStartStream(int32_t simId, double pulseRateHz, double meanEnergyMicroJ, double relStdDevPercent) {
    return sorvik::Guarded(0, [&] {
        return sorvik::g_library.simBus.StartStream(simId, pulseRateHz, meanEnergyMicroJ, relStdDevPercent) ? 1 : 0;
    });
}

int32_t SorvikSimStopStream(int32_t simId) {
    return sorvik::Guarded(0, [&] { return sorvik::g_library.simBus.StopStream(simId) ? 1 : 0; });
}

}  // extern "C"
