// Meter reports as a meter's read thread hands them to the communicator: a series of input
// reports of any length and content, each in a buffer of exactly its length, decoded into the
// pulse queue and the records. Checks beside the sanitizers: every pulse a pulse-data report
// announces is either queued or counted as lost, and the tag texts stay zero-terminated.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid_backend.h"
#include "kiv_communicator.h"
#include "kiv_protocol.h"

namespace {

using namespace sorvik;

class Host final : public ICommunicatorHost {
public:
    void Notify(TChangeMask) override {}
    bool IsServiceMode() const override { return serviceMode; }
    TChangeMask UpdateConnectedRecord(const TKIVCommunicator*,
                                      const std::function<TChangeMask(tDeviceListElement&)>& update) override {
        return update(entry);
    }
    bool serviceMode = false;
    // Aligned as the driver object keeps it: its 16-bit tag units are used through uint16_t*.
    alignas(8) tDeviceListElement entry{};
};

// Takes the clock commands the communicator sends to a meter whose clock is not set.
class Device final : public IHidDevice {
public:
    const std::string& Path() const override { return path_; }
    bool IsCheckedOut() const override { return true; }
    bool IsOpenForWrite() const override { return true; }
    bool SetInputBufferCount(int) override { return true; }
    void SetUnplugCallback(std::function<void()>) override {}
    void SetDataCallback(ReportCallback) override {}
    void CheckIn() override {}
    bool Write(const uint8_t* report, size_t length) override {
        if (length != protocol::kOutputReportSize || report[0] != 0) std::abort();
        return true;
    }

private:
    std::string path_ = "fuzz:0";
};

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Host host;
    host.serviceMode = input.ConsumeBool();
    std::strcpy(host.entry.aucSerialNumber, "FZ0001");
    TKIVCommunicator communicator(host, std::make_shared<Device>());

    uint64_t announced = 0;  // pulses announced by the pulse-data reports so far
    uint64_t taken = 0;
    float energies[64];
    double times[64];
    uint8_t negatives[64];
    while (input.remaining_bytes() > 0) {
        const size_t length = input.ConsumeIntegralInRange<size_t>(0, input.remaining_bytes());
        const std::vector<uint8_t> report = input.ConsumeBytes<uint8_t>(length);
        communicator.HandleReport(report.data(), report.size());
        if (report.size() >= 15 && report[0] == protocol::kPulseDataReport) announced += report[14];

        // The application drains the queue between reports, in batches or one at a time.
        if (input.ConsumeBool()) {
            taken += communicator.TakePulses(energies, times, negatives, sizeof energies / sizeof energies[0]);
        } else {
            float energy;
            double time;
            uint8_t negative;
            if (communicator.TakePulse(energy, time, negative)) ++taken;
        }
        Require(taken + communicator.PulseCount() + communicator.DroppedPulseCount() == announced);
        Require(std::memchr(host.entry.aucTag, 0, sizeof host.entry.aucTag) != nullptr);

        tKivStatus status;
        communicator.CopyStatus(status);
        Require(status.ucRange < 8 && status.ucAutoRange < 2);
        tKivServiceItem item;
        while (communicator.ServiceCount() > 0) Require(communicator.TakeServiceItem(item));
    }
    return 0;
}
