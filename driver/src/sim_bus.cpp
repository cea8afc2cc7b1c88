/*
 * Simulates Kiv meters on an in-memory bus so the driver runs without hardware. TSimBus keeps the
 * plugged meters by id and announces plug events to listeners. TSimController is the driver's view
 * of the bus: it enumerates plugged meters and checks one out as a TSimDevice. A device buffers
 * input reports in a bounded queue that a read thread empties into the data callback. A meter's
 * stream thread makes pulse, status and counter reports from its own clock and hands them to the
 * attached device with Deliver, while output reports the host writes change that meter's clock,
 * tag, range and scale. Unplugging stops the stream and fails the device, whose read thread then
 * runs the unplug callback.
 */
#include "sim_bus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "kiv_protocol.h"
#include "normal_source.h"
#include "notification_channel.h"

namespace sorvik {

using namespace protocol;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMaxOutputReports = 1000;
constexpr size_t kDefaultInputBuffers = 64;
constexpr auto kStatusInterval = std::chrono::milliseconds(500);
constexpr auto kCounterInterval = std::chrono::milliseconds(1000);
constexpr auto kMinWakeInterval = std::chrono::milliseconds(1);
// StartStream rejects any rate above this.
constexpr double kMaxStreamRate = 10'000'000.0;
// Pulses generated in one go before the reports are handed over; bounds memory after a stall.
constexpr int64_t kMaxPulsesPerBatch = 32768;
// Eight 6-byte entries from offset 15 end at byte 63, inside the 64 data bytes.
constexpr int kPulsesPerReport = 8;

struct SimReport {
    uint8_t length = 0;
    std::array<uint8_t, kReportDataSize> data{};
};

// The lead byte sets how many continuation bytes follow; an unknown lead byte yields U+FFFD and
// skips one byte, and code points of 0x10000 or more become surrogate pairs, for example U+1F600
// becomes D83D DE00.
std::u16string Utf8ToUtf16(const char* text) {
    std::u16string result;
    if (!text) return result;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint32_t cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            result.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            // The failing byte is not consumed, so it is read next as a lead byte; if it is the
            // terminating zero, the outer loop ends cleanly.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (!ok) {
            result.push_back(u'\uFFFD');
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(cp));
        }
    }
    return result;
}

// Rounds toward minus infinity: -1500 / 1000 gives -1 - 1 = -2, while 1500 / 1000 gives 1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

uint8_t AutoRangeFor(double microJoules) {
    // The sign is ignored; 3.0 µJ and -3.0 µJ both give range 2.
    const double e = std::fabs(microJoules);
    if (e < 0.25) return 0;
    if (e < 2.5) return 1;
    if (e < 25.0) return 2;
    if (e < 250.0) return 3;
    return 4;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A checked-out simulated device: an input buffer and a read thread, like the system's.

class TSimDevice final : public IHidDevice {
public:
    TSimDevice(std::shared_ptr<TSimMeter> meter, std::string path) : meter_(std::move(meter)), path_(std::move(path)) {}
    ~TSimDevice() override { CheckIn(); }

    const std::string& Path() const override { return path_; }
    bool IsCheckedOut() const override;
    bool IsOpenForWrite() const override { return IsCheckedOut(); }
    bool SetInputBufferCount(int count) override {
        // A new count governs later Deliver calls; the read thread's reserve uses the count it
        // sees when it starts.
        if (count <= 0) return false;
        std::lock_guard lock(lock_);
        capacity_ = static_cast<size_t>(count);
        return true;
    }
    void SetUnplugCallback(std::function<void()> callback) override {
        std::lock_guard lock(lock_);
        // Once the read thread runs, the unplug callback can no longer change.
        if (!reader_.joinable()) onUnplug_ = std::move(callback);
    }
    void SetDataCallback(ReportCallback callback) override {
        std::lock_guard lock(lock_);
        // The first data callback starts the read thread; later calls, and any call after CheckIn,
        // are ignored.
        if (closed_ || reader_.joinable()) return;
        callback_ = std::move(callback);
        reader_ = std::thread([this] { ReadLoop(); });
    }
    // The meter was pulled out: the read thread's next read fails, as the system's would.
    void Fail() {
        {
            std::lock_guard lock(lock_);
            // gone_ is set under the lock, and both condition variables are woken, so a waiting
            // reader and any blocked producer both see it.
            gone_ = true;
        }
        notEmpty_.notify_all();
        notFull_.notify_all();
    }
    void CheckIn() override;
    bool Write(const uint8_t* report, size_t length) override;

    // Queues input reports in order, waiting while the buffer is full; returns how many were
    // queued: fewer than `count` once checked in, gone or when `abort` is raised. One hold of the
    // lock and one wake-up of the read thread serve as many reports as there is room for.
    size_t Deliver(const SimReport* reports, size_t count, const std::atomic<bool>* abort) {
        std::unique_lock lock(lock_);
        size_t done = 0;
        while (done < count) {
            while (!closed_ && !gone_ && queue_.size() >= capacity_) {
                // The abort flag is not tied to notFull_, so the 20 ms slices are what bound how
                // late an abort is noticed.
                if (abort && abort->load()) return done;
                ++producersWaiting_;
                notFull_.wait_for(lock, std::chrono::milliseconds(20));
                --producersWaiting_;
            }
            if (closed_ || gone_) return done;
            // With capacity 64 and 60 queued, 4 of 10 reports go in now and the rest after the
            // reader empties the queue.
            const size_t n = std::min(capacity_ - queue_.size(), count - done);
            queue_.insert(queue_.end(), reports + done, reports + done + n);
            done += n;
            // The reader is woken only when it sleeps, so a burst of Deliver calls costs one
            // wake-up.
            if (readerWaiting_) notEmpty_.notify_one();
        }
        return done;
    }

    bool IsClosed() const {
        std::lock_guard lock(lock_);
        return closed_;
    }

private:
    // Takes every waiting report at once and decodes them outside the lock. Reports queued before
    // the meter was pulled out are still delivered; then the read fails, as the system's does.
    void ReadLoop() {
        TNotificationChannel::BlockSignalsInLibraryThread();
        std::vector<SimReport> batch;
        std::unique_lock lock(lock_);
        batch.reserve(capacity_);
        queue_.reserve(capacity_);
        for (;;) {
            readerWaiting_ = true;
            notEmpty_.wait(lock, [this] { return closed_ || gone_ || !queue_.empty(); });
            readerWaiting_ = false;
            // A check-in drops any reports still queued; only an unplug lets them drain first.
            if (closed_) return;
            // Reaching here with an empty queue means gone_: reports queued before the unplug were
            // already handed out on earlier passes.
            if (queue_.empty()) {  // gone
                // The callback is copied so it can run after the lock is released.
                const auto onUnplug = onUnplug_;
                lock.unlock();
                try {
                    if (onUnplug) onUnplug();
                } catch (...) {
                    // The bus's own announcement of the removal starts the pass instead.
                }
                return;
            }
            // Clearing and then swapping gives the queue the batch's old storage, so each pass
            // reuses the two buffers instead of allocating.
            batch.clear();
            batch.swap(queue_);
            // The queue is empty now, so every producer waiting for room may continue.
            if (producersWaiting_ > 0) notFull_.notify_all();
            lock.unlock();
            for (const SimReport& report : batch) {
                try {
                    callback_(0, report.data.data(), report.length);
                } catch (...) {
                    // A report that could not be decoded is lost; the read thread carries on.
                }
            }
            // The lock is taken again before the next wait, which needs it held.
            lock.lock();
        }
    }

    std::shared_ptr<TSimMeter> meter_;
    const std::string path_;
    mutable std::mutex lock_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::vector<SimReport> queue_;  // the input buffer; swapped whole to the read thread
    size_t capacity_ = kDefaultInputBuffers;
    // Number of Deliver calls waiting for room.
    int producersWaiting_ = 0;
    // True only while ReadLoop waits for reports.
    bool readerWaiting_ = false;
    bool closed_ = false;
    bool gone_ = false;  // the meter was unplugged: reads fail
    ReportCallback callback_;
    std::function<void()> onUnplug_;
    std::thread reader_;
};

// ---------------------------------------------------------------------------------------------
// A simulated meter.

class TSimMeter {
public:
    TSimMeter(int32_t id, const char* serial, const char* tag, uint8_t hw, uint8_t main, uint8_t sub)
        : id_(id),
          path_(std::string(kSimPathPrefix) + std::to_string(id)),
          serial_(Utf8ToUtf16(serial)),
          tag_(Utf8ToUtf16(tag)),
          versions_{static_cast<char16_t>(hw), static_cast<char16_t>(main), static_cast<char16_t>(sub)} {
        // The meter clock is kept as milliseconds since the meter epoch at a steady-clock instant;
        // MeterMsAt adds steady elapsed time, so later changes to the wall clock do not move it.
        clockBaseMs_ = static_cast<int64_t>(std::llround((LocalNowDateTime() - kMeterEpoch) * 86400000.0));
        clockBaseSteady_ = Clock::now();
    }
    ~TSimMeter() { StopStream(); }

    const std::string& Path() const { return path_; }
    bool IsPlugged() const { return plugged_.load(); }
    bool IsInstalling() const { return installing_.load(); }
    void SetInstalling(bool on) { installing_.store(on); }
    void SetWriteFails(bool on) { writeFails_.store(on); }

    void Unplug() {
        plugged_.store(false);
        StopStream();
        // The stream is stopped before the device fails, so no stream delivery races the failure.
        if (auto device = Device()) device->Fail();
    }

    HidDeviceInfo Info() {
        std::lock_guard lock(lock_);
        HidDeviceInfo info;
        info.path = path_;
        info.vendorId = SORVIK_VENDOR_ID;
        info.productId = SORVIK_PRODUCT_ID;
        info.serialNumber = serial_;
        info.indexedString4 = tag_;
        info.indexedString5 = versions_;
        return info;
    }

    bool Attach(const std::shared_ptr<TSimDevice>& device) {
        std::lock_guard lock(lock_);
        // Only one open device per meter; a device that was checked in may be replaced.
        if (!plugged_.load()) return false;
        auto current = device_.lock();
        if (current && !current->IsClosed()) return false;
        device_ = device;
        return true;
    }

    std::shared_ptr<TSimDevice> Device() {
        std::lock_guard lock(lock_);
        return device_.lock();
    }

    bool Inject(const uint8_t* data, size_t length) {
        auto device = Device();
        // Deliver without an abort flag blocks while the queue is full, until the read thread
        // makes room or the device closes or fails.
        if (!device || device->IsClosed() || !plugged_.load()) return false;
        SimReport report;
        report.length = static_cast<uint8_t>(length);
        std::memcpy(report.data.data(), data, length);
        return device->Deliver(&report, 1, nullptr) == 1;
    }

    bool TakeOutput(uint8_t* report65) {
        std::lock_guard lock(lock_);
        if (outputs_.empty()) return false;
        std::memcpy(report65, outputs_.front().data(), kOutputReportSize);
        outputs_.pop_front();
        return true;
    }

    // An output report from the host: kept for TakeOutputReport and obeyed like the meter does.
    bool ReceiveOutput(const uint8_t* report, size_t length) {
        // A wrong length, an unplugged meter or a forced write failure rejects the report before
        // it is recorded.
        if (!plugged_.load() || writeFails_.load() || length != kOutputReportSize) return false;
        std::lock_guard lock(lock_);
        std::array<uint8_t, kOutputReportSize> copy;
        std::memcpy(copy.data(), report, kOutputReportSize);
        outputs_.push_back(copy);
        // Only the newest 1000 reports are kept.
        if (outputs_.size() > kMaxOutputReports) outputs_.pop_front();
        // Reports without 'L' are recorded but not obeyed.
        if (report[1] != 'L') return true;
        switch (report[2]) {
            case 'S': {
                const MeterTimeStamp stamp = ReadTimeStamp(report + 3);
                // Stamp seconds 10 with 250 ms set the clock to 10250 ms, counted from now.
                clockBaseMs_ = int64_t{stamp.seconds} * 1000 + stamp.milliseconds;
                clockBaseSteady_ = Clock::now();
                break;
            }
            case 'R': {
                tag_.clear();
                // Up to 20 units from bytes 3..42; a zero unit ends the tag.
                for (size_t i = 0; i < kTagUnitsInReport; ++i) {
                    const uint16_t unit = ReadU16(report + 3 + 2 * i);
                    if (unit == 0) break;
                    tag_.push_back(static_cast<char16_t>(unit));
                }
                break;
            }
            case 'Q':
                // Byte 0x0A turns auto range on, and 0x03 selects fixed range 3.
                if (report[3] & 0x08) {
                    autoRange_ = true;
                } else {
                    autoRange_ = false;
                    range_ = report[3] & 0x07;
                }
                break;
            case 'T':
                scale_ = ReadF32(report + 3);
                break;
            default:
                // Unknown letters leave the state unchanged and trigger no status report.
                return true;
        }
        // The stream thread sends a status report at its next pass, and the notify cuts its wait
        // short.
        stateChanged_ = true;
        streamWake_.notify_all();
        return true;
    }

    bool StartStream(double rate, double mean, double relStdDev) {
        // StopStream runs before the lock is taken, because it joins a thread that itself needs
        // lock_.
        StopStream();
        std::lock_guard lock(lock_);
        if (!plugged_.load()) return false;
        rate_ = rate;
        mean_ = mean;
        relStdDev_ = relStdDev;
        streamStop_.store(false);
        streaming_ = true;
        // The thread uses this meter; the destructor stops and joins it.
        stream_ = std::thread([this] { StreamLoop(); });
        return true;
    }

    bool StopStream() {
        std::thread stream;
        {
            std::lock_guard lock(lock_);
            if (!streaming_) return false;
            streaming_ = false;
            streamStop_.store(true);
            // The thread is taken under the lock but joined outside it, because the stream loop
            // must take lock_ to see the stop and leave.
            stream.swap(stream_);
        }
        streamWake_.notify_all();
        if (stream.joinable()) stream.join();
        return true;
    }

private:
    int64_t MeterMsAt(Clock::time_point t) const {  // lock held
        return clockBaseMs_ +
               FloorDiv(std::chrono::duration_cast<std::chrono::microseconds>(t - clockBaseSteady_).count(), 1000);
    }
    uint8_t RangeByte() const {  // lock held
        // The range byte carries 0x08 in auto mode, matching the 'Q' command's bit.
        const uint8_t range = autoRange_ ? AutoRangeFor(mean_ * scale_) : range_;
        return static_cast<uint8_t>(range | (autoRange_ ? 0x08 : 0));
    }
    // 1234.56 Hz gives 12346 tenths; the word is capped at 65535.
    uint16_t FrequencyWord() const { return static_cast<uint16_t>(std::min(65535.0, std::nearbyint(rate_ * 10.0))); }
    static MeterTimeStamp StampOf(int64_t meterMs) {
        MeterTimeStamp stamp;
        // -1500 ms gives seconds -2 and 500 ms, so the millisecond field stays within 0..999.
        const int64_t seconds = FloorDiv(meterMs, 1000);
        stamp.seconds = static_cast<int32_t>(seconds);
        stamp.milliseconds = static_cast<uint16_t>(meterMs - seconds * 1000);
        return stamp;
    }

    SimReport StatusReport(Clock::time_point now) const {  // lock held
        SimReport report;
        report.length = kReportDataSize;
        uint8_t* d = report.data.data();
        // Byte 0 is the type, 1..3 the versions, 4 the range, 8..13 the stamp, 14..15 the
        // frequency and 16..19 the scale; the tag takes up to 20 units from byte 20.
        d[0] = kStatusReport;
        d[1] = static_cast<uint8_t>(versions_[0]);
        d[2] = static_cast<uint8_t>(versions_[1]);
        d[3] = static_cast<uint8_t>(versions_[2]);
        d[4] = RangeByte();
        WriteTimeStamp(d + 8, StampOf(MeterMsAt(now)));
        WriteU16(d + 14, FrequencyWord());
        WriteF32(d + 16, scale_);
        for (size_t i = 0; i < kTagUnitsInReport && i < tag_.size(); ++i) WriteU16(d + 20 + 2 * i, tag_[i]);
        return report;
    }

    SimReport CounterReport() const {  // lock held
        SimReport report;
        report.length = kReportDataSize;
        report.data[0] = kPulseCounterReport;
        // The four class counters fill bytes 1..16.
        for (int i = 0; i < 4; ++i) WriteU32(report.data.data() + 1 + 4 * i, counters_[i]);
        return report;
    }

    // Pulses [first, last) as pulse-data reports; pulse i happens at start + i / rate.
    void PulseReports(int64_t first, int64_t last, Clock::time_point start, TNormalSource& normal,
                      std::vector<SimReport>& out) {  // lock held
        // Mean 2 µJ at 5 percent gives sigma 0.1.
        const double sigma = std::fabs(mean_ * relStdDev_ / 100.0);
        const uint8_t rangeByte = RangeByte();
        const uint16_t frequency = FrequencyWord();
        const double nsPerPulse = 1e9 / rate_;
        for (int64_t i = first; i < last;) {
            SimReport report;
            report.length = kReportDataSize;
            uint8_t* d = report.data.data();
            d[0] = kPulseDataReport;
            const int n = static_cast<int>(std::min<int64_t>(kPulsesPerReport, last - i));
            int64_t previousMs = 0;
            float lastRaw = 0.0f;
            for (int k = 0; k < n; ++k, ++i) {
                const auto when =
                    start + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(i) * nsPerPulse));
                const int64_t ms = MeterMsAt(when);
                if (k == 0) {
                    // The first pulse's time stamps the whole report; each entry then holds the
                    // milliseconds since the previous pulse, so the first delta is 0.
                    WriteTimeStamp(d + 1, StampOf(ms));
                    previousMs = ms;
                }
                const double e = (mean_ + sigma * normal()) * scale_;
                const int cls = e < mean_ - sigma ? 0 : e < mean_ ? 1 : e < mean_ + sigma ? 2 : 3;
                ++counters_[cls];
                // Each entry stores its raw value in nanojoules, and the last one is also written
                // into the header.
                lastRaw = static_cast<float>(e * 1000.0);  // the meter counts nanojoules
                uint8_t* entry = d + kPulseEntryOffset + kPulseEntrySize * k;
                WriteF32(entry, lastRaw);
                // The delta is clamped to 0..65535 to fit its 2-byte field.
                WriteU16(entry + 4, static_cast<uint16_t>(std::clamp<int64_t>(ms - previousMs, 0, 65535)));
                previousMs = ms;
            }
            // Header: frequency in bytes 7..8, last raw value in 9..12, range in 13 and the number
            // of entries in 14.
            WriteU16(d + 7, frequency);
            WriteF32(d + 9, lastRaw);
            d[13] = rangeByte;
            d[14] = static_cast<uint8_t>(n);
            out.push_back(report);
        }
    }

    void StreamLoop() {
        TNotificationChannel::BlockSignalsInLibraryThread();
        // The id and the start time both enter the seed, so meters streaming together draw
        // different values.
        TNormalSource normal(static_cast<uint64_t>(id_) * 0x9E3779B97F4A7C15ull ^
                             static_cast<uint64_t>(Clock::now().time_since_epoch().count()));
        const auto start = Clock::now();
        int64_t emitted = 0;
        auto nextStatus = start;
        auto nextCounter = start + kCounterInterval;
        bool countersChanged = false;
        std::vector<SimReport> out;
        std::unique_lock lock(lock_);
        while (!streamStop_.load()) {
            const auto now = Clock::now();
            // Pulses due by now, counted from the start: rounding never accumulates, so no drift.
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
            // At 1000 Hz, 2.5 s elapsed means 2500 pulses are due.
            const int64_t due = static_cast<int64_t>(std::floor(static_cast<long double>(elapsed) * rate_ / 1e9L));
            auto device = device_.lock();
            // A checked-in device counts as no device.
            if (device && device->IsClosed()) device.reset();
            out.clear();
            // At most 32768 pulses per pass; after a stall the rest follow on the next passes
            // without waiting.
            const int64_t upTo = std::min(due, emitted + kMaxPulsesPerBatch);
            if (!device) {
                emitted = due;  // nobody is listening: those pulses go nowhere
            } else if (upTo > emitted) {
                PulseReports(emitted, upTo, start, normal, out);
                emitted = upTo;
                countersChanged = true;
            }
            if (stateChanged_ || now >= nextStatus) {
                if (device) out.push_back(StatusReport(now));
                stateChanged_ = false;
                // Taking the max with now means that after a stall one status report is sent, not
                // a burst of catch-up reports.
                if (now >= nextStatus) nextStatus = std::max(nextStatus + kStatusInterval, now);
            }
            if (now >= nextCounter) {
                // A counter report goes out only if pulses were generated since the last one.
                if (device && countersChanged) out.push_back(CounterReport());
                countersChanged = false;
                nextCounter = std::max(nextCounter + kCounterInterval, now);
            }
            lock.unlock();
            // out is non-empty only when a device exists. Deliver runs without the lock because it
            // may block on a full queue, and streamStop_ lets StopStream end that wait.
            if (!out.empty()) device->Deliver(out.data(), out.size(), &streamStop_);
            lock.lock();
            if (emitted < due) continue;  // still behind after a stall: go on at once
            const auto nextPulse = start + std::chrono::nanoseconds(static_cast<int64_t>(
                                               std::ceil(static_cast<double>(emitted + 1) * 1e9 / rate_)));
            auto wake = std::min({nextPulse, nextStatus, nextCounter});
            // Waking at most once a millisecond makes high rates produce pulses in batches instead
            // of one wake-up per pulse.
            wake = std::max(wake, now + kMinWakeInterval);
            // A stop or an output report's state change ends the wait early.
            streamWake_.wait_until(lock, wake, [this] { return streamStop_.load() || stateChanged_; });
        }
    }

    const int32_t id_;
    const std::string path_;
    // These flags are atomics, so they are read without lock_.
    std::atomic<bool> plugged_{true};
    std::atomic<bool> installing_{false};
    std::atomic<bool> writeFails_{false};

    std::mutex lock_;
    std::u16string serial_;
    std::u16string tag_;
    std::u16string versions_;
    std::weak_ptr<TSimDevice> device_;
    std::deque<std::array<uint8_t, kOutputReportSize>> outputs_;
    uint8_t range_ = 0;
    bool autoRange_ = true;
    float scale_ = 1.0f;
    int64_t clockBaseMs_ = 0;
    Clock::time_point clockBaseSteady_;
    // Pulse counts per energy class: below mean - sigma, below mean, below mean + sigma, and the
    // rest.
    uint32_t counters_[4] = {};

    std::thread stream_;
    std::condition_variable streamWake_;
    std::atomic<bool> streamStop_{false};
    bool streaming_ = false;
    bool stateChanged_ = false;
    double rate_ = 0, mean_ = 0, relStdDev_ = 0;

public:
    friend class TSimDevice;
};

// Checked out means not checked in and the meter still plugged.
bool TSimDevice::IsCheckedOut() const { return !IsClosed() && meter_->IsPlugged(); }

bool TSimDevice::Write(const uint8_t* report, size_t length) {
    if (!IsCheckedOut()) return false;
    return meter_->ReceiveOutput(report, length);
}

void TSimDevice::CheckIn() {
    std::thread reader;
    {
        std::lock_guard lock(lock_);
        // closed_ makes the read thread return and any Deliver in progress stop.
        closed_ = true;
        reader.swap(reader_);
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();  // cannot wait for itself; it leaves on its next look at `closed_`
        else
            reader.join();
    }
}

// ---------------------------------------------------------------------------------------------
// The controller a driver object sees.

class TSimController final : public IHidController {
public:
    explicit TSimController(TSimBus& bus) : bus_(bus) {}
    // RemoveListener waits for a callback that is still running, so the bus never calls into a
    // destroyed controller.
    ~TSimController() override { bus_.RemoveListener(this); }

    void SetDeviceChangeCallback(std::function<void()> callback) override {
        if (callback)
            bus_.AddListener(this, std::move(callback));
        else
            bus_.RemoveListener(this);
    }

    void Enumerate(const std::function<bool(const HidDeviceInfo&, int index)>& onDevice) override {
        int index = 0;
        for (const auto& meter : bus_.Meters()) {
            if (!meter->IsPlugged()) continue;
            // The index counts plugged meters only, and a false return from onDevice ends the
            // walk.
            if (!onDevice(meter->Info(), index++)) break;
        }
    }

    std::shared_ptr<IHidDevice> CheckOut(const HidDeviceInfo& info) override {
        auto meter = bus_.FindByPath(info.path);
        if (!meter || !meter->IsPlugged()) return nullptr;
        // The device holds the meter strongly and the meter holds the device weakly, so neither
        // keeps the other in a cycle.
        auto device = std::make_shared<TSimDevice>(meter, info.path);
        // A meter that already has an open device refuses a second checkout.
        if (!meter->Attach(device)) return nullptr;
        return device;
    }

    uint32_t ConfigFlags(const std::string& path) override {
        auto meter = bus_.FindByPath(path);
        return meter && meter->IsInstalling() ? kConfigFlagInstalling : 0;
    }

private:
    TSimBus& bus_;
};

// ---------------------------------------------------------------------------------------------
// The bus.

TSimBus::~TSimBus() {
    std::map<int32_t, std::shared_ptr<TSimMeter>> meters;
    {
        std::lock_guard lock(lock_);
        // The meters are unplugged after the lock is released, because Unplug joins stream threads
        // that take meter locks.
        meters.swap(meters_);
    }
    for (auto& [id, meter] : meters) meter->Unplug();
}

std::unique_ptr<IHidController> TSimBus::MakeController() { return std::make_unique<TSimController>(*this); }

int32_t TSimBus::Plug(const char* serialNumber, const char* tagUtf8, uint8_t hwVersion, uint8_t mainVersion,
                      uint8_t subVersion) {
    int32_t id;
    {
        std::lock_guard lock(lock_);
        // Ids only grow, so an unplugged meter's id is never reused.
        id = nextId_++;
        meters_[id] = std::make_shared<TSimMeter>(id, serialNumber, tagUtf8, hwVersion, mainVersion, subVersion);
    }
    // Listeners run without the bus lock.
    NotifyListeners();
    return id;
}

bool TSimBus::Unplug(int32_t id, bool announce) {
    std::shared_ptr<TSimMeter> meter;
    {
        std::lock_guard lock(lock_);
        auto found = meters_.find(id);
        if (found == meters_.end()) return false;
        meter = std::move(found->second);
        meters_.erase(found);
    }
    // A device that still holds the meter keeps it alive after its removal from the map.
    meter->Unplug();
    // With announce false, listeners are not called; a checked-out device's read thread still
    // reports the removal through its unplug callback.
    if (announce) NotifyListeners();
    return true;
}

std::shared_ptr<TSimMeter> TSimBus::Find(int32_t id) {
    std::lock_guard lock(lock_);
    auto found = meters_.find(id);
    return found == meters_.end() ? nullptr : found->second;
}

std::shared_ptr<TSimMeter> TSimBus::FindByPath(const std::string& path) {
    std::lock_guard lock(lock_);
    for (const auto& [id, meter] : meters_) {
        // A linear search by path.
        if (meter->Path() == path) return meter;
    }
    return nullptr;
}

std::vector<std::shared_ptr<TSimMeter>> TSimBus::Meters() {
    std::lock_guard lock(lock_);
    std::vector<std::shared_ptr<TSimMeter>> result;
    for (const auto& [id, meter] : meters_) result.push_back(meter);
    return result;
}

bool TSimBus::SetInstalling(int32_t id, bool on) {
    auto meter = Find(id);
    if (!meter) return false;
    meter->SetInstalling(on);
    return true;
}

bool TSimBus::InjectReport(int32_t id, const uint8_t* data, size_t length) {
    // Only lengths of 1..64 bytes, the size of a report's data, are accepted.
    if (!data || length == 0 || length > kReportDataSize) return false;
    auto meter = Find(id);
    return meter && meter->Inject(data, length);
}

bool TSimBus::TakeOutputReport(int32_t id, uint8_t* report65) {
    if (!report65) return false;
    auto meter = Find(id);
    return meter && meter->TakeOutput(report65);
}

bool TSimBus::SetWriteFails(int32_t id, bool on) {
    auto meter = Find(id);
    if (!meter) return false;
    meter->SetWriteFails(on);
    return true;
}

bool TSimBus::StartStream(int32_t id, double pulseRateHz, double meanEnergyMicroJ, double relStdDevPercent) {
    // These comparisons are written so that a NaN rate or deviation fails them as well.
    if (!(pulseRateHz > 0.0 && pulseRateHz <= kMaxStreamRate) || !std::isfinite(meanEnergyMicroJ) ||
        !(relStdDevPercent >= 0.0 && relStdDevPercent < 1e6))
        return false;
    auto meter = Find(id);
    return meter && meter->StartStream(pulseRateHz, meanEnergyMicroJ, relStdDevPercent);
}

bool TSimBus::StopStream(int32_t id) {
    auto meter = Find(id);
    return meter && meter->StopStream();
}

void TSimBus::AddListener(const void* owner, std::function<void()> callback) {
    auto listener = std::make_shared<Listener>();
    listener->callback = std::move(callback);
    std::lock_guard lock(lock_);
    // There is one listener per owner; adding again replaces the callback.
    listeners_[owner] = std::move(listener);
}

void TSimBus::RemoveListener(const void* owner) {
    std::unique_lock lock(lock_);
    auto found = listeners_.find(owner);
    if (found == listeners_.end()) return;
    // Holding the shared pointer keeps the calls counter alive while this waits.
    const auto listener = std::move(found->second);
    listeners_.erase(found);
    // The owner may go away once this returns: wait for a call that is still running.
    listenerIdle_.wait(lock, [&] { return listener->calls == 0; });
}

void TSimBus::NotifyListeners() {
    std::vector<std::shared_ptr<Listener>> current;
    {
        std::lock_guard lock(lock_);
        for (auto& [owner, listener] : listeners_) {
            // Calls are counted under the lock, so RemoveListener sees a call that is about to
            // start.
            ++listener->calls;
            current.push_back(listener);
        }
    }
    // Called without the bus lock, so that a listener may use the bus.
    for (auto& listener : current) {
        try {
            listener->callback();
        } catch (...) {
            // A listener that failed misses this change; the next one reaches it.
        }
        std::lock_guard lock(lock_);
        // The last call to finish wakes any RemoveListener waiting for this listener.
        if (--listener->calls == 0) listenerIdle_.notify_all();
    }
}

}  // namespace sorvik
