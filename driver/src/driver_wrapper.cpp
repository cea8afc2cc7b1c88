#include "driver_wrapper.h"

#include <algorithm>
#include <string_view>

#include "kiv_device_driver.h"
#include "sorvik.h"

namespace sorvik {

namespace {
// The message id stands in for a registered window message: fixed for the process, in the range
// such ids use (0xC000..0xFFFF), derived from the message name.
uint32_t MessageIdFor(std::string_view name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : name) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return 0xC000u | (hash & 0x3FFFu);
}
}  // namespace

TDriverWrapper::TDriverWrapper(ControllerFactory makeController)
    : makeController_(std::move(makeController)), messageId_(MessageIdFor("Sorvik_NewDataMessage")) {}

TDriverWrapper::~TDriverWrapper() {
    std::vector<std::shared_ptr<TKIVDeviceDriver>> drivers;
    {
        std::lock_guard lock(tableLock_);
        drivers.swap(drivers_);
    }
    while (!drivers.empty()) {
        drivers.back()->Shutdown();
        drivers.pop_back();
    }
}

int32_t TDriverWrapper::CreateDriver() {
    std::lock_guard lock(tableLock_);
    const int32_t handle = nextHandle_;
    auto driver = std::make_shared<TKIVDeviceDriver>(handle, messageId_, serviceMode_, makeController_());
    drivers_.push_back(std::move(driver));
    ++nextHandle_;
    return handle;
}

bool TDriverWrapper::RemoveDriver(int32_t handle) {
    std::shared_ptr<TKIVDeviceDriver> driver;
    {
        std::lock_guard lock(tableLock_);
        if (drivers_.empty()) return false;
        auto found = handle == 0 ? drivers_.begin()
                                 : std::find_if(drivers_.begin(), drivers_.end(),
                                                [handle](const auto& d) { return d->Handle() == handle; });
        if (found == drivers_.end()) return false;
        driver = std::move(*found);
        drivers_.erase(found);
    }
    // Outside the table lock: stopping the threads may take a moment, and other driver objects
    // stay usable meanwhile.
    driver->Shutdown();
    return true;
}

std::shared_ptr<TKIVDeviceDriver> TDriverWrapper::Find(int32_t handle) {
    std::lock_guard lock(tableLock_);
    if (drivers_.empty()) return nullptr;
    if (handle == 0) return drivers_.front();
    for (const auto& driver : drivers_) {
        if (driver->Handle() == handle) return driver;
    }
    return nullptr;
}

void TDriverWrapper::SetWorkingMode(int32_t code) { serviceMode_.store(code == SORVIK_SERVICE_MODE_CODE); }

}  // namespace sorvik
