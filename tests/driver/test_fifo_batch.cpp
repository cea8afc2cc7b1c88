// DLLGetDataFromFifoBatch on the simulated bus with the library's real threads: what it refuses,
// that it delivers exactly what the per-pulse export would, the ncData re-arm, and concurrent
// draining while the read thread queues; and the dropped count of reports the queue could not take.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "driver_test_support.h"

namespace sorvik_test {
namespace {

using BatchTest = LibraryTest;

constexpr int32_t kValidSeconds = 196608 + 100;

// A pulse-data report (range 1, not automatic: a raw value r reads r / 1000 microjoules) whose
// entries carry the raw energies given, 1 ms apart.
std::vector<uint8_t> PulseReport(const std::vector<float>& raw, int32_t seconds = kValidSeconds) {
    std::vector<uint8_t> data(64, 0);
    data[0] = 0x81;
    std::memcpy(&data[3], &seconds, 4);
    data[13] = 1;
    data[14] = static_cast<uint8_t>(raw.size());
    for (size_t k = 0; k < raw.size() && k < 8; ++k) {
        std::memcpy(&data[15 + 6 * k], &raw[k], 4);
        const uint16_t delta = 1;
        std::memcpy(&data[19 + 6 * k], &delta, 2);
    }
    return data;
}

// Pulses numbered first..first+7: pulse k reads k microjoules.
std::vector<uint8_t> NumberedReport(int first) {
    std::vector<float> raw;
    for (int k = first; k < first + 8; ++k) raw.push_back(1000.0f * static_cast<float>(k));
    return PulseReport(raw);
}

// A pulse-counter report injected behind others: once its count shows, every report before it
// has been decoded (reports are handled in order).
void Fence(int32_t driver, int32_t sim, uint32_t mark) {
    std::vector<uint8_t> counter(64, 0);
    counter[0] = 0xB0;
    std::memcpy(&counter[1], &mark, 4);
    ASSERT_EQ(SorvikSimInjectReport(sim, counter.data(), 64), 1);
    tKivPulseCounter counts{};
    ASSERT_TRUE(WaitFor([&] { return DLLGetActKivPulseCounter(driver, &counts) == 1 && counts.auiCount[0] == mark; }));
}

struct Arrays {
    explicit Arrays(size_t n) : energies(n, -1.0f), times(n, -1.0), negatives(n, 9) {}
    bool Untouched() const {
        return std::all_of(energies.begin(), energies.end(), [](float e) { return e == -1.0f; }) &&
               std::all_of(times.begin(), times.end(), [](double t) { return t == -1.0; }) &&
               std::all_of(negatives.begin(), negatives.end(), [](uint8_t n) { return n == 9; });
    }
    std::vector<float> energies;
    std::vector<double> times;
    std::vector<uint8_t> negatives;
};

TEST_F(BatchTest, RefusedCallsReturnZeroWriteNothingAndTakeNothing) {
    const int32_t idle = MakeDriver();
    const int32_t driver = MakeDriver();
    Arrays out(4);
    // Connected with an empty queue first.
    const int32_t sim = PlugAndConnect(driver, "SN-ARGS");
    EXPECT_EQ(DLLGetDataFromFifoBatch(driver, out.energies.data(), out.times.data(), out.negatives.data(), 4), 0);
    EXPECT_TRUE(out.Untouched());

    const auto report = NumberedReport(1);
    ASSERT_EQ(SorvikSimInjectReport(sim, report.data(), 64), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) == 8; }));
    struct Case {
        const char* name;
        int32_t handle;
        bool energies, times, negatives;
        int32_t maxCount;
    };
    const Case cases[] = {
        {"unknown handle", 12345, true, true, true, 4},        {"no meter connected", idle, true, true, true, 4},
        {"energies NULL", driver, false, true, true, 4},       {"date-times NULL", driver, true, false, true, 4},
        {"negative flags NULL", driver, true, true, false, 4}, {"maxCount 0", driver, true, true, true, 0},
        {"maxCount negative", driver, true, true, true, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DLLGetDataFromFifoBatch(c.handle, c.energies ? out.energies.data() : nullptr,
                                          c.times ? out.times.data() : nullptr,
                                          c.negatives ? out.negatives.data() : nullptr, c.maxCount),
                  0);
        EXPECT_TRUE(out.Untouched());
        EXPECT_EQ(DLLGetDataInFifoCount(driver), 8);
    }
}

TEST_F(BatchTest, DeliversTheOldestFirstExactlyAsThePerPulseExportWould) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-SAME");
    // The same two reports twice: once taken pulse by pulse, once in batches of 3, 1 and the rest.
    const auto first = PulseReport({1000.0f, -2000.0f, 3000.0f, 0.0f, -5000.0f, 6000.0f, 7000.0f, 8000.0f});
    const auto second = PulseReport({-9000.0f, 10000.0f});
    struct Pulse {
        float energy;
        double dateTime;
        uint8_t negative;
    };
    std::vector<Pulse> single;
    for (const auto* report : {&first, &second}) ASSERT_EQ(SorvikSimInjectReport(sim, report->data(), 64), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) == 10; }));
    Pulse p;
    while (DLLGetDataFromFifo(driver, &p.energy, &p.dateTime, &p.negative)) single.push_back(p);
    ASSERT_EQ(single.size(), 10u);

    for (const auto* report : {&first, &second}) ASSERT_EQ(SorvikSimInjectReport(sim, report->data(), 64), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDataInFifoCount(driver) == 10; }));
    Arrays out(12);
    int32_t taken = 0;
    for (const int32_t max : {3, 1, 100}) {
        const int32_t n = DLLGetDataFromFifoBatch(driver, out.energies.data() + taken, out.times.data() + taken,
                                                  out.negatives.data() + taken, max);
        EXPECT_EQ(n, std::min(max, 10 - taken));
        taken += n;
    }
    ASSERT_EQ(taken, 10);
    EXPECT_EQ(out.energies[10], -1.0f);  // nothing beyond what was taken
    EXPECT_EQ(out.negatives[10], 9);
    for (size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out.energies[k], single[k].energy);
        EXPECT_EQ(out.times[k], single[k].dateTime);
        EXPECT_EQ(out.negatives[k], single[k].negative);
    }
    EXPECT_FLOAT_EQ(out.energies[1], 2.0f);
    EXPECT_EQ(out.negatives[1], 1);
    EXPECT_EQ(DLLGetDataFromFifoBatch(driver, out.energies.data(), out.times.data(), out.negatives.data(), 12), 0);
}

TEST_F(BatchTest, ABatchCallReArmsTheDataNotification) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-ARM");
    const auto report = NumberedReport(1);
    ASSERT_EQ(SorvikSimInjectReport(sim, report.data(), 64), 1);
    ASSERT_TRUE(WaitForNotification(ncData));
    ASSERT_EQ(SorvikSimInjectReport(sim, report.data(), 64), 1);
    Fence(driver, sim, 1);
    Arrays out(64);
    EXPECT_EQ(DLLGetDataFromFifoBatch(driver, out.energies.data(), out.times.data(), out.negatives.data(), 64), 16);
    // The second report posted nothing (one ncData stands for all until the queue is read); the
    // batch call re-armed it, so the next pulses post again.
    Drain();
    ASSERT_EQ(SorvikSimInjectReport(sim, report.data(), 64), 1);
    EXPECT_TRUE(WaitForNotification(ncData));
}

// Two threads drain in batches of different sizes while this one injects numbered pulses: every
// pulse arrives exactly once, each thread sees its pulses in order, and none is dropped.
TEST_F(BatchTest, ConcurrentDrainersGetEveryPulseOnceAndInOrder) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-THREADS");
    constexpr int kReports = 5000;
    constexpr int kPulses = kReports * 8;
    std::atomic<bool> injecting{true};
    std::atomic<int> total{0};
    std::mutex lock;
    std::vector<int> all;
    auto drain = [&](int32_t batch) {
        Arrays out(static_cast<size_t>(batch));
        std::vector<int> mine;
        while (injecting.load() || total.load() < kPulses) {
            const int32_t n =
                DLLGetDataFromFifoBatch(driver, out.energies.data(), out.times.data(), out.negatives.data(), batch);
            for (int32_t i = 0; i < n; ++i) mine.push_back(static_cast<int>(out.energies[static_cast<size_t>(i)]));
            total.fetch_add(n);
            if (n == 0) std::this_thread::yield();
            if (!injecting.load() && n == 0 && DLLGetDataInFifoCount(driver) == 0) break;
        }
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        std::lock_guard guard(lock);
        all.insert(all.end(), mine.begin(), mine.end());
    };
    std::thread a(drain, 7);
    std::thread b(drain, 1000);
    for (int r = 0; r < kReports; ++r) {
        const auto report = NumberedReport(r * 8);
        if (SorvikSimInjectReport(sim, report.data(), 64) != 1) {
            ADD_FAILURE() << "report " << r << " not delivered";
            break;
        }
    }
    Fence(driver, sim, 1);
    injecting.store(false);
    a.join();
    b.join();
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kPulses));
    for (int k = 0; k < kPulses; ++k) ASSERT_EQ(all[static_cast<size_t>(k)], k);
    EXPECT_EQ(DLLGetDroppedPulseCount(driver), 0);
}

// The read thread's discards reach DLLGetDroppedPulseCount: a report under an invalid block time
// stamp and one cut short.
TEST_F(BatchTest, DroppedCountCoversReportsTheQueueCouldNotTake) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-LOST");
    const auto invalid = PulseReport({1.0f, 2.0f, 3.0f}, /*seconds=*/12);
    ASSERT_EQ(SorvikSimInjectReport(sim, invalid.data(), 64), 1);
    const auto cut = NumberedReport(1);
    ASSERT_EQ(SorvikSimInjectReport(sim, cut.data(), 27), 1);  // two whole entries of eight
    Fence(driver, sim, 1);
    EXPECT_EQ(DLLGetDataInFifoCount(driver), 2);
    EXPECT_EQ(DLLGetDroppedPulseCount(driver), 3 + 6);
}

}  // namespace
}  // namespace sorvik_test
