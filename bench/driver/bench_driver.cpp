// Pulse throughput of the driver library, beside the meter's own ceiling: a USB full-speed HID
// device delivers at most 1000 reports of 8 pulses a second = 8,000 pulses/s. The goal for the
// library is at least 5,000,000 pulses/s on one core.
//
//   DecodeAndTake   one core: HandleReport of 8-pulse reports, then TakePulse of each pulse
//   ExportTake/0    one core: DLLGetDataFromFifo per pulse (handle lookup, locks, copy)
//   ExportTake/N    one core: DLLGetDataFromFifoBatch, N pulses per call
//   LiveStream      whole pipeline with threads: simulated meter -> read thread -> export,
//                   drained pulse by pulse (0) or in batches of 4096 (1)
//
// bench_driver_rates (driver_rates.cpp) finds the highest rate sustained for 10 s with nothing
// dropped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "kiv_communicator.h"
#include "kiv_protocol.h"
#include "sorvik.h"

namespace {

using namespace sorvik;
using namespace sorvik::protocol;

constexpr double kUsbCeilingPulsesPerSecond = 1000.0 * 8;

class NullHost : public ICommunicatorHost {
public:
    void Notify(TChangeMask) override {}
    bool IsServiceMode() const override { return false; }
    TChangeMask UpdateConnectedRecord(const TKIVCommunicator*,
                                      const std::function<TChangeMask(tDeviceListElement&)>&) override {
        return 0;
    }
};

std::vector<uint8_t> EightPulseReport() {
    std::vector<uint8_t> data(kReportDataSize, 0);
    data[0] = kPulseDataReport;
    WriteTimeStamp(&data[1], MeterTimeStamp{250, 196608 + 1000});
    WriteU16(&data[7], 10000);
    WriteF32(&data[9], 12345.0f);
    data[13] = 0x08 | 2;
    data[14] = 8;
    for (int k = 0; k < 8; ++k) {
        WriteF32(&data[kPulseEntryOffset + 6 * k], 12000.0f + 37.0f * static_cast<float>(k));
        WriteU16(&data[kPulseEntryOffset + 6 * k + 4], 1);
    }
    return data;
}

void DecodeAndTake(benchmark::State& state) {
    NullHost host;
    auto communicator = std::make_unique<TKIVCommunicator>(host, nullptr);
    const auto report = EightPulseReport();
    float energy;
    double when;
    uint8_t negative;
    for (auto _ : state) {
        communicator->HandleReport(report.data(), report.size());
        for (int k = 0; k < 8; ++k) communicator->TakePulse(energy, when, negative);
        benchmark::DoNotOptimize(energy);
    }
    state.counters["pulses/s"] =
        benchmark::Counter(8.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeAndTake);

bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A driver object connected to a simulated meter, for the export benchmarks.
struct Connected {
    int32_t driver = DLLCreateDeviceDriver();
    int32_t sim = SorvikSimPlug("BENCH", "Bench", 1, 1, 0);
    bool ok = false;
    Connected() {
        DLLSetConnectMode(driver, SORVIK_CONNECT_FIRST);
        ok = WaitFor([&] { return DLL_Is_Connected(driver) == 1; });
    }
    ~Connected() {
        SorvikSimUnplug(sim);
        DLLRemoveDeviceDriver(driver);
    }
};

// Takes every waiting pulse through the exports: pulse by pulse (batch 0) with
// DLLGetDataFromFifo, or `batch` per call with DLLGetDataFromFifoBatch. Returns how many.
class Drainer {
public:
    explicit Drainer(int32_t batch)
        : batch_(batch),
          energies_(static_cast<size_t>(std::max(batch, 1))),
          times_(energies_.size()),
          negatives_(energies_.size()) {}
    int64_t TakeAll(int32_t driver) {
        int64_t taken = 0;
        if (batch_ == 0) {
            while (DLLGetDataFromFifo(driver, energies_.data(), times_.data(), negatives_.data())) ++taken;
            return taken;
        }
        int32_t n;
        while ((n = DLLGetDataFromFifoBatch(driver, energies_.data(), times_.data(), negatives_.data(), batch_)) > 0)
            taken += n;
        return taken;
    }

private:
    int32_t batch_;
    std::vector<float> energies_;
    std::vector<double> times_;
    std::vector<uint8_t> negatives_;
};

// Argument: pulses per call, 0 for DLLGetDataFromFifo pulse by pulse.
void ExportTake(benchmark::State& state) {
    Connected meter;
    if (!meter.ok) {
        state.SkipWithError("simulated meter did not connect");
        return;
    }
    const auto report = EightPulseReport();
    Drainer drainer(static_cast<int32_t>(state.range(0)));
    int64_t taken = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) SorvikSimInjectReport(meter.sim, report.data(), 64);
        WaitFor([&] { return DLLGetDataInFifoCount(meter.driver) == 8000; });
        state.ResumeTiming();
        taken += drainer.TakeAll(meter.driver);
    }
    state.counters["pulses/s"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
}
BENCHMARK(ExportTake)->Arg(0)->Arg(64)->Arg(1024)->Arg(8000)->Iterations(200)->UseRealTime();

// The simulated meter streams at the rate given (first argument); the benchmark drains through
// the exports, pulse by pulse (second argument 0) or 4096 per call (1), and reports what arrived
// and what the library dropped.
void LiveStream(benchmark::State& state) {
    Connected meter;
    if (!meter.ok) {
        state.SkipWithError("simulated meter did not connect");
        return;
    }
    const double rate = static_cast<double>(state.range(0));
    Drainer drainer(state.range(1) != 0 ? 4096 : 0);
    int64_t taken = 0;
    SorvikSimStartStream(meter.sim, rate, 10.0, 2.0);
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            taken += drainer.TakeAll(meter.driver);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    SorvikSimStopStream(meter.sim);
    state.counters["pulses/s"] = benchmark::Counter(static_cast<double>(taken), benchmark::Counter::kIsRate);
    state.counters["dropped"] = static_cast<double>(DLLGetDroppedPulseCount(meter.driver));
}
BENCHMARK(LiveStream)
    ->Args({8000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({3000000, 0})
    ->Args({3000000, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::printf("USB full-speed HID ceiling of the meter: %.0f pulses/s (1000 reports x 8 pulses)\n",
                kUsbCeilingPulsesPerSecond);
    std::printf("goal: >= 5,000,000 pulses/s on one core\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
