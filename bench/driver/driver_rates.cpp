// bench_driver_rates: the highest pulse rate that a simulated meter and libsorvik sustain into a
// consumer on another thread, with nothing dropped. Uses the public header only, as an
// application does: the consumer waits on the notification pipe and drains on every ncData.
//
//   bench_driver_rates [--seconds S] [--drain batch|single] [--batch N] RATE...
//
// For each rate a fresh driver object connects a fresh simulated meter streaming at that rate for
// S seconds (default 10); a consumer thread drains the pulse queue with DLLGetDataFromFifoBatch
// (N pulses per call, default 4096) or with DLLGetDataFromFifo pulse by pulse. A rate counts as
// sustained when the library dropped nothing and every pulse due in those seconds arrived (the
// simulated meter is paced by the clock, and falls behind when the pipeline cannot take its
// pulses: at least 99.5 % of rate x S must arrive). Prints one row per rate and the highest rate
// sustained; exit code 0, 1 when a meter did not connect, 2 for bad arguments.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sorvik.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 10.0;
    bool batch = true;
    int32_t batchSize = 4096;
    std::vector<double> rates;
};

struct Result {
    int64_t taken = 0;
    int32_t dropped = 0;
    double seconds = 0;
    double consumerCpuSeconds = 0;
    bool connected = false;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Takes every waiting pulse; returns how many.
int64_t Drain(int32_t driver, const Options& options, std::vector<float>& energies, std::vector<double>& times,
              std::vector<uint8_t>& negatives) {
    int64_t taken = 0;
    if (options.batch) {
        int32_t n;
        do {
            n = DLLGetDataFromFifoBatch(driver, energies.data(), times.data(), negatives.data(), options.batchSize);
            taken += n;
        } while (n == options.batchSize);
    } else {
        while (DLLGetDataFromFifo(driver, energies.data(), times.data(), negatives.data())) ++taken;
    }
    return taken;
}

Result Run(double rate, const Options& options) {
    Result result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return result;
    const int32_t driver = DLLCreateDeviceDriver();
    DLLSetMessageWndHandle(driver, fds[1]);
    DLLSetConnectMode(driver, SORVIK_CONNECT_FIRST);
    const int32_t sim = SorvikSimPlug("RATE", "Rate", 1, 1, 0);
    const auto connectBy = Clock::now() + std::chrono::seconds(30);
    while (!DLL_Is_Connected(driver) && Clock::now() < connectBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    result.connected = DLL_Is_Connected(driver) == 1;
    if (result.connected) {
        std::atomic<bool> stop{false};
        std::atomic<int64_t> taken{0};
        std::atomic<double> cpu{0};
        std::thread consumer([&] {
            std::vector<float> energies(static_cast<size_t>(options.batchSize));
            std::vector<double> times(energies.size());
            std::vector<uint8_t> negatives(energies.size());
            const double cpuStart = ThreadCpuSeconds();
            int64_t count = 0;
            tSorvikNotification notes[64];
            while (!stop.load()) {
                pollfd watch{fds[0], POLLIN, 0};
                if (poll(&watch, 1, 50) <= 0) continue;
                bool data = false;
                ssize_t got;
                while ((got = read(fds[0], notes, sizeof notes)) > 0) {
                    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof notes[0]); ++i)
                        data |= notes[i].uiWParam == ncData;
                }
                if (data) count += Drain(driver, options, energies, times, negatives);
            }
            count += Drain(driver, options, energies, times, negatives);
            taken.store(count);
            cpu.store(ThreadCpuSeconds() - cpuStart);
        });
        const auto start = Clock::now();
        SorvikSimStartStream(sim, rate, 10.0, 2.0);
        std::this_thread::sleep_until(start + std::chrono::duration<double>(options.seconds));
        SorvikSimStopStream(sim);
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The reports still on their way through the read thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
        consumer.join();
        result.taken = taken.load();
        result.consumerCpuSeconds = cpu.load();
        result.dropped = DLLGetDroppedPulseCount(driver);
    }
    SorvikSimUnplug(sim);
    DLLRemoveDeviceDriver(driver);
    close(fds[0]);
    close(fds[1]);
    return result;
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::atof(argv[++i]);
        } else if (arg == "--drain" && i + 1 < argc) {
            const std::string mode = argv[++i];
            if (mode != "batch" && mode != "single") return false;
            options.batch = mode == "batch";
        } else if (arg == "--batch" && i + 1 < argc) {
            options.batchSize = std::atoi(argv[++i]);
        } else {
            char* end = nullptr;
            const double rate = std::strtod(arg.c_str(), &end);
            if (end == arg.c_str() || *end != 0 || !(rate > 0)) return false;
            options.rates.push_back(rate);
        }
    }
    return options.seconds > 0 && options.batchSize > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--drain batch|single] [--batch N] RATE...\n", argv[0]);
        return 2;
    }
    if (options.rates.empty()) options.rates = {1'000'000, 2'000'000, 3'000'000, 4'000'000, 5'000'000};
    std::printf("drain: %s, %.0f s per rate\n",
                options.batch ? ("batches of " + std::to_string(options.batchSize)).c_str() : "pulse by pulse",
                options.seconds);
    std::printf("%-10s %-12s %-12s %-9s %-12s %-13s %s\n", "rate/s", "due", "arrived", "dropped", "achieved/s",
                "consumer-cpu", "sustained");
    double best = 0;
    for (const double rate : options.rates) {
        const Result r = Run(rate, options);
        if (!r.connected) {
            std::fprintf(stderr, "bench_driver_rates: the simulated meter did not connect\n");
            return 1;
        }
        const double due = rate * options.seconds;
        const bool sustained = r.dropped == 0 && static_cast<double>(r.taken) >= 0.995 * due;
        if (sustained && rate > best) best = rate;
        std::printf("%-10.0f %-12.0f %-12lld %-9d %-12.0f %-13.2f %s\n", rate, due, static_cast<long long>(r.taken),
                    r.dropped, static_cast<double>(r.taken) / r.seconds, r.consumerCpuSeconds,
                    sustained ? "yes" : "no");
        std::fflush(stdout);
    }
    std::printf("highest rate sustained with 0 dropped: %.0f/s\n", best);
    return 0;
}
