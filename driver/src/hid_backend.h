// What a driver object needs of a HID controller, and nothing more. Two back ends implement it:
// hidapi (hidraw) with a libudev monitor for real meters, and the library's simulated bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvik {

// Configuration flag: the system is still finishing the installation of the device.
constexpr uint32_t kConfigFlagInstalling = 0x400;

// One plugged HID device as an enumeration pass sees it. `path` identifies the device object:
// the same path in two passes is the same device object.
struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::u16string serialNumber;    // USB serial-number string
    std::u16string indexedString4;  // the meter's tag
    std::u16string indexedString5;  // hardware, main and sub version as three characters
};

// Called on the device's read thread with the report id and the report data after it.
using ReportCallback = std::function<void(uint8_t reportId, const uint8_t* data, size_t length)>;

// A checked-out device: exclusive to one driver object until it is checked in.
class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    virtual const std::string& Path() const = 0;
    // False once the device has gone away or was checked in.
    virtual bool IsCheckedOut() const = 0;
    virtual bool IsOpenForWrite() const = 0;
    // Number of input reports buffered while the read thread is busy; false where refused.
    virtual bool SetInputBufferCount(int count) = 0;
    // Called once, on the read thread, when a read fails because the device has gone (not when it
    // is checked in). Set it before the data callback.
    virtual void SetUnplugCallback(std::function<void()> callback) = 0;
    // Starts the read thread, which delivers every input report to `callback`.
    virtual void SetDataCallback(ReportCallback callback) = 0;
    // Stops the read thread (waiting for a delivery in progress) and checks the device in.
    // Idempotent; must not be called from the read thread.
    virtual void CheckIn() = 0;
    // One synchronous write of an output report (byte 0 the report id).
    virtual bool Write(const uint8_t* report, size_t length) = 0;
};

class IHidController {
public:
    virtual ~IHidController() = default;
    // Called from any thread after a device arrived or left, never under a lock of the back end;
    // it must return quickly.
    virtual void SetDeviceChangeCallback(std::function<void()> callback) = 0;
    // One pass over the plugged HID devices; `onDevice` returns true to continue.
    virtual void Enumerate(const std::function<bool(const HidDeviceInfo&, int index)>& onDevice) = 0;
    // Checks a device of the latest pass out; nullptr when it is already checked out, gone or
    // cannot be opened.
    virtual std::shared_ptr<IHidDevice> CheckOut(const HidDeviceInfo& device) = 0;
    // The device's configuration flags (kConfigFlagInstalling while it is being set up).
    virtual uint32_t ConfigFlags(const std::string& path) = 0;
};

// Serves several back ends as one controller: devices of all of them in one enumeration.
class TCompositeController final : public IHidController {
public:
    explicit TCompositeController(std::vector<std::unique_ptr<IHidController>> backEnds);
    void SetDeviceChangeCallback(std::function<void()> callback) override;
    void Enumerate(const std::function<bool(const HidDeviceInfo&, int index)>& onDevice) override;
    std::shared_ptr<IHidDevice> CheckOut(const HidDeviceInfo& device) override;
    uint32_t ConfigFlags(const std::string& path) override;

private:
    IHidController* Owner(const std::string& path);
    std::vector<std::unique_ptr<IHidController>> backEnds_;
};

// Every back end names its device paths with its own prefix.
constexpr const char* kSimPathPrefix = "sim:";

}  // namespace sorvik
