#include "hidapi_backend.h"

#include <fcntl.h>
#include <hidapi.h>
#include <libudev.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "notification_channel.h"
#include "sorvik.h"

namespace sorvik {

namespace {

// hidapi keeps a process-wide error string for enumerate, open and close: those calls are
// serialised, and so are its initialisation and release.
std::mutex g_hidapiLock;
bool g_hidapiTried = false;  // hid_init has been called
bool g_hidapiReady = false;  // ... and succeeded, and hid_exit has not been called since
// Paths checked out by any driver object of this process: a meter is used by one at a time.
std::mutex g_checkedOutLock;
std::set<std::string> g_checkedOut;

// The read thread waits for a report in slices this long; a write waits at most one slice.
constexpr int kReadSliceMs = 20;
// Without a udev daemon the bus is enumerated this often to notice arrivals and removals.
constexpr int kPollIntervalMs = 2000;

std::u16string FromWide(const wchar_t* text) {
    std::u16string result;
    if (!text) return result;
    for (; *text; ++text) {
        const auto cp = static_cast<uint32_t>(*text);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            result.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(cp));
        }
    }
    return result;
}

// The one test for a running udev daemon: it creates its control socket when it starts. Without
// the daemon no device is ever initialised and a udev monitor never receives an event.
bool UdevDaemonRunning() { return access("/run/udev/control", F_OK) == 0; }

std::string SysName(const std::string& devnode) {
    const auto slash = devnode.rfind('/');
    return slash == std::string::npos ? devnode : devnode.substr(slash + 1);
}

struct UdevRef {
    udev* context = udev_new();
    ~UdevRef() {
        if (context) udev_unref(context);
    }
};

struct UdevDevice {
    udev_device* device = nullptr;
    UdevDevice(udev* context, const std::string& hidrawPath)
        : device(context ? udev_device_new_from_subsystem_sysname(context, "hidraw", SysName(hidrawPath).c_str())
                         : nullptr) {}
    ~UdevDevice() {
        if (device) udev_device_unref(device);
    }
};

// Reads a USB string descriptor of the meter that `hidrawPath` belongs to, through usbfs; the
// hidraw interface offers only the serial number. Empty when it cannot be read.
std::u16string ReadIndexedString(udev* context, const std::string& hidrawPath, uint8_t index) {
    UdevDevice hidraw(context, hidrawPath);
    if (!hidraw.device) return {};
    // The parent is owned by its child: not unreferenced here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw.device, "usb", "usb_device");
    const char* node = usb ? udev_device_get_devnode(usb) : nullptr;
    if (!node) return {};
    int fd = open(node, O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = open(node, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    auto getDescriptor = [fd](uint8_t descriptorIndex, uint16_t language, uint8_t* buffer) {
        usbdevfs_ctrltransfer transfer{};
        transfer.bRequestType = 0x80;                                            // device to host, standard, device
        transfer.bRequest = 0x06;                                                // GET_DESCRIPTOR
        transfer.wValue = static_cast<uint16_t>((0x03 << 8) | descriptorIndex);  // string
        transfer.wIndex = language;
        transfer.wLength = 255;
        transfer.timeout = 1000;
        transfer.data = buffer;
        return ioctl(fd, USBDEVFS_CONTROL, &transfer);
    };
    std::u16string result;
    uint8_t buffer[256] = {};
    uint16_t language = 0x0409;
    if (getDescriptor(0, 0, buffer) >= 4 && buffer[1] == 0x03)
        language = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
    std::memset(buffer, 0, sizeof buffer);
    const int length = getDescriptor(index, language, buffer);
    if (length >= 2 && buffer[1] == 0x03) {
        const int bytes = std::min<int>(length, buffer[0]);
        for (int i = 2; i + 1 < bytes; i += 2)
            result.push_back(static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8)));
    }
    close(fd);
    return result;
}

class THidapiDevice final : public IHidDevice {
public:
    THidapiDevice(hid_device* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~THidapiDevice() override { CheckIn(); }

    const std::string& Path() const override { return path_; }
    bool IsCheckedOut() const override { return !closed_.load() && !gone_.load(); }
    bool IsOpenForWrite() const override { return IsCheckedOut(); }
    // The kernel's hidraw buffer has a fixed size; the read thread keeps it drained instead.
    bool SetInputBufferCount(int) override { return false; }

    void SetUnplugCallback(std::function<void()> callback) override {
        std::lock_guard lock(lock_);
        if (!reader_.joinable()) onUnplug_ = std::move(callback);
    }

    void SetDataCallback(ReportCallback callback) override {
        std::lock_guard lock(lock_);
        if (closed_.load() || reader_.joinable()) return;
        callback_ = std::move(callback);
        reader_ = std::thread([this] { ReadLoop(); });
    }

    void CheckIn() override {
        std::lock_guard lock(lock_);
        if (closed_.exchange(true)) return;
        if (reader_.joinable()) reader_.join();
        {
            std::lock_guard io(ioLock_);
            std::lock_guard library(g_hidapiLock);
            hid_close(handle_);
            handle_ = nullptr;
        }
        std::lock_guard registry(g_checkedOutLock);
        g_checkedOut.erase(path_);
    }

    bool Write(const uint8_t* report, size_t length) override {
        writersWaiting_.fetch_add(1);
        std::lock_guard io(ioLock_);
        writersWaiting_.fetch_sub(1);
        if (!handle_ || !IsCheckedOut()) return false;
        return hid_write(handle_, report, length) == static_cast<int>(length);
    }

private:
    void ReadLoop() {
        TNotificationChannel::BlockSignalsInLibraryThread();
        uint8_t buffer[65];
        while (!closed_.load()) {
            // A waiting write goes first: the mutex alone would let this loop take it again at once.
            while (writersWaiting_.load() > 0 && !closed_.load()) std::this_thread::yield();
            int n;
            {
                std::lock_guard io(ioLock_);
                n = hid_read_timeout(handle_, buffer, sizeof buffer, kReadSliceMs);
            }
            if (n < 0) {
                // Unplugged (or the device failed): a device-change pass releases it at once,
                // whether or not a udev event ever announces the removal.
                gone_.store(true);
                if (onUnplug_ && !closed_.load()) {
                    try {
                        onUnplug_();
                    } catch (...) {
                        // The next device-change pass or poll finds it gone instead.
                    }
                }
                return;
            }
            if (n == 0) continue;
            try {
                callback_(0, buffer, static_cast<size_t>(n));
            } catch (...) {
                // A report that could not be decoded is lost; the read thread carries on.
            }
        }
    }

    hid_device* handle_;
    const std::string path_;
    std::mutex lock_;
    // hidapi (before 0.15) records the outcome of every read and write in the device object
    // without a lock: a read on the read thread and a write on another thread could free the same
    // error text twice. Every call on the handle therefore holds this lock.
    std::mutex ioLock_;
    std::atomic<int> writersWaiting_{0};
    std::atomic<bool> closed_{false};
    std::atomic<bool> gone_{false};
    ReportCallback callback_;
    std::function<void()> onUnplug_;
    std::thread reader_;
};

class THidapiController final : public IHidController {
public:
    THidapiController() { stopEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~THidapiController() override {
        if (monitor_.joinable()) {
            const uint64_t one = 1;
            (void)!write(stopEvent_, &one, sizeof one);
            monitor_.join();
        }
        if (stopEvent_ >= 0) close(stopEvent_);
    }

    void SetDeviceChangeCallback(std::function<void()> callback) override {
        {
            std::lock_guard lock(callbackLock_);
            callback_ = std::move(callback);
        }
        if (!monitor_.joinable() && stopEvent_ >= 0) monitor_ = std::thread([this] { MonitorLoop(); });
    }

    void Enumerate(const std::function<bool(const HidDeviceInfo&, int index)>& onDevice) override {
        std::vector<HidDeviceInfo> devices;
        {
            std::lock_guard lock(g_hidapiLock);
            hid_device_info* list = hid_enumerate(SORVIK_VENDOR_ID, SORVIK_PRODUCT_ID);
            for (hid_device_info* d = list; d; d = d->next) {
                HidDeviceInfo info;
                info.path = d->path ? d->path : "";
                info.vendorId = d->vendor_id;
                info.productId = d->product_id;
                info.serialNumber = FromWide(d->serial_number);
                devices.push_back(std::move(info));
            }
            hid_free_enumeration(list);
        }
        UdevRef udevContext;
        int index = 0;
        for (auto& info : devices) {
            info.indexedString4 = ReadIndexedString(udevContext.context, info.path, 4);
            info.indexedString5 = ReadIndexedString(udevContext.context, info.path, 5);
            if (!onDevice(info, index++)) break;
        }
    }

    std::shared_ptr<IHidDevice> CheckOut(const HidDeviceInfo& info) override {
        {
            std::lock_guard registry(g_checkedOutLock);
            if (!g_checkedOut.insert(info.path).second) return nullptr;
        }
        hid_device* handle;
        {
            std::lock_guard lock(g_hidapiLock);
            handle = hid_open_path(info.path.c_str());
        }
        if (!handle) {
            std::lock_guard registry(g_checkedOutLock);
            g_checkedOut.erase(info.path);
            return nullptr;
        }
        return std::make_shared<THidapiDevice>(handle, info.path);
    }

    // "Still installing": udev has not finished initialising the device (its rules, among them the
    // one that gives the user access, have not run yet).
    uint32_t ConfigFlags(const std::string& path) override {
        // Without a running udev daemon no device is ever initialised; none is being set up either.
        if (!UdevDaemonRunning()) return 0;
        UdevRef udevContext;
        UdevDevice device(udevContext.context, path);
        if (!device.device) return 0;
        return udev_device_get_is_initialized(device.device) ? 0 : kConfigFlagInstalling;
    }

private:
    // Runs the callback without holding a lock: it may call back into the driver object. It is set
    // once, before the monitor thread starts, and this object outlives the thread.
    void Changed() {
        std::function<void()> callback;
        {
            std::lock_guard lock(callbackLock_);
            callback = callback_;
        }
        if (callback) callback();
    }

    // Watches arrivals and removals through a udev monitor while a udev daemon runs; without one
    // (as in some containers) a monitor can be created but never hears anything, and the bus is
    // polled instead. The choice is made again at every wake-up, so a daemon that starts or stops
    // later is followed.
    void MonitorLoop() {
        TNotificationChannel::BlockSignalsInLibraryThread();
        UdevRef udevContext;
        udev_monitor* monitor = nullptr;
        int monitorFd = -1;
        for (;;) {
            const bool daemon = UdevDaemonRunning();
            if (daemon && !monitor && udevContext.context) {
                monitor = udev_monitor_new_from_netlink(udevContext.context, "udev");
                if (monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) >= 0 &&
                    udev_monitor_enable_receiving(monitor) >= 0) {
                    monitorFd = udev_monitor_get_fd(monitor);
                } else if (monitor) {
                    udev_monitor_unref(monitor);
                    monitor = nullptr;
                }
            }
            const bool watching = daemon && monitorFd >= 0;
            pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {monitorFd, POLLIN, 0}};
            const int ready = poll(fds, monitorFd >= 0 ? 2 : 1, kPollIntervalMs);
            if (ready < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) break;
            bool changed = ready == 0 && !watching;
            if (monitorFd >= 0 && (fds[1].revents & POLLIN)) {
                while (udev_device* device = udev_monitor_receive_device(monitor)) {
                    changed = true;
                    udev_device_unref(device);
                }
            }
            if (changed) Changed();
        }
        if (monitor) udev_monitor_unref(monitor);
    }

    int stopEvent_ = -1;
    std::mutex callbackLock_;
    std::function<void()> callback_;
    std::thread monitor_;
};

}  // namespace

std::unique_ptr<IHidController> MakeHidapiController() {
    {
        std::lock_guard lock(g_hidapiLock);
        if (!g_hidapiTried) g_hidapiReady = hid_init() == 0;
        g_hidapiTried = true;
        if (!g_hidapiReady) return nullptr;
    }
    return std::make_unique<THidapiController>();
}

void ReleaseHidapi() {
    std::lock_guard lock(g_hidapiLock);
    if (g_hidapiReady) hid_exit();
    g_hidapiReady = false;
}

}  // namespace sorvik
