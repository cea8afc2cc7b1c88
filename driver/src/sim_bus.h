// The simulated bus: meters that exist only in this process, offered to every driver object as a
// HID back end like any other. A simulated meter is found, settles, connects, sends the reports a
// meter sends and obeys the commands a meter obeys.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid_backend.h"

namespace sorvik {

class TSimMeter;

class TSimBus {
public:
    TSimBus() = default;
    ~TSimBus();  // unplugs every meter (stops their streams)
    TSimBus(const TSimBus&) = delete;
    TSimBus& operator=(const TSimBus&) = delete;

    int32_t Plug(const char* serialNumber, const char* tagUtf8, uint8_t hwVersion, uint8_t mainVersion,
                 uint8_t subVersion);
    // Unplugs the meter: its stream stops and the read thread of the driver object that has it
    // connected sees its reads fail. `announce` false leaves out the bus's own arrival-and-removal
    // event, as a system without a udev daemon does.
    bool Unplug(int32_t id, bool announce = true);
    bool SetInstalling(int32_t id, bool on);
    bool InjectReport(int32_t id, const uint8_t* data, size_t length);
    bool TakeOutputReport(int32_t id, uint8_t* report65);
    bool SetWriteFails(int32_t id, bool on);
    bool StartStream(int32_t id, double pulseRateHz, double meanEnergyMicroJ, double relStdDevPercent);
    bool StopStream(int32_t id);

    // A controller for one driver object; it lives no longer than the bus.
    std::unique_ptr<IHidController> MakeController();

private:
    friend class TSimController;
    std::shared_ptr<TSimMeter> Find(int32_t id);
    std::shared_ptr<TSimMeter> FindByPath(const std::string& path);
    void AddListener(const void* owner, std::function<void()> callback);
    void RemoveListener(const void* owner);
    void NotifyListeners();  // bus lock not held
    std::vector<std::shared_ptr<TSimMeter>> Meters();

    std::mutex lock_;
    std::map<int32_t, std::shared_ptr<TSimMeter>> meters_;
    struct Listener {
        std::function<void()> callback;
        int calls = 0;  // calls running now; under the bus lock
    };
    std::map<const void*, std::shared_ptr<Listener>> listeners_;
    std::condition_variable listenerIdle_;
    int32_t nextId_ = 1;
};

}  // namespace sorvik
