// TDriverWrapper: the library-wide table of driver objects, their handles, the notification
// message id and the service-mode switch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hid_backend.h"

namespace sorvik {

class TKIVDeviceDriver;

class TDriverWrapper {
public:
    using ControllerFactory = std::function<std::unique_ptr<IHidController>()>;

    explicit TDriverWrapper(ControllerFactory makeController);
    ~TDriverWrapper();  // removes every driver object, last created first
    TDriverWrapper(const TDriverWrapper&) = delete;
    TDriverWrapper& operator=(const TDriverWrapper&) = delete;

    // Returns the new handle (8192, 8193, ...).
    int32_t CreateDriver();
    bool RemoveDriver(int32_t handle);
    // Handle 0 names the oldest driver object; null when the handle names nothing.
    std::shared_ptr<TKIVDeviceDriver> Find(int32_t handle);

    uint32_t MessageId() const { return messageId_; }
    void SetWorkingMode(int32_t code);
    bool IsServiceMode() const { return serviceMode_.load(); }

    static constexpr int32_t kFirstHandle = 0x2000;

private:
    ControllerFactory makeController_;
    std::mutex tableLock_;
    std::vector<std::shared_ptr<TKIVDeviceDriver>> drivers_;
    int32_t nextHandle_ = kFirstHandle;
    const uint32_t messageId_;
    std::atomic<bool> serviceMode_{false};
};

}  // namespace sorvik
