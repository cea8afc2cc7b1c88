// The simulated meter's stream: pacing by its own clock without drift, and obeying commands.
#include <cmath>
#include <cstring>

#include "driver_test_support.h"

namespace sorvik_test {
namespace {

using SimStreamTest = LibraryTest;

struct Pulse {
    float energy;
    double dateTime;
    uint8_t negative;
};

std::vector<Pulse> TakeAll(int32_t driver) {
    std::vector<Pulse> pulses;
    Pulse p;
    while (DLLGetDataFromFifo(driver, &p.energy, &p.dateTime, &p.negative)) pulses.push_back(p);
    return pulses;
}

// Pulse k of a stream at `rate` is stamped (to the meter's millisecond) k / rate after pulse 0,
// however the threads were scheduled: no pulse is skipped or repeated, and the rate does not
// drift. Also with several reports per wake-up at high rates.
TEST_F(SimStreamTest, PulseTimeStampsFollowTheRateWithoutDrift) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-RATE");
    for (const double rate : {1000.0, 20000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(SorvikSimStartStream(sim, rate, 10.0, 3.0), 1);
        std::vector<Pulse> pulses;
        const size_t wanted = rate > 1000 ? 40000 : 1500;
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const auto& p : TakeAll(driver)) pulses.push_back(p);
                return pulses.size() >= wanted;
            },
            std::chrono::seconds(60)));
        SorvikSimStopStream(sim);
        ASSERT_EQ(DLLGetDroppedPulseCount(driver), 0);
        for (size_t k = 0; k < pulses.size(); k += 97) {
            const double offsetMs = (pulses[k].dateTime - pulses[0].dateTime) * 86400000.0;
            ASSERT_NEAR(offsetMs, static_cast<double>(k) * 1000.0 / rate, 1.01) << "pulse " << k;
        }
        // Non-decreasing, up to the rounding of adding millisecond deltas to a date-time.
        for (size_t k = 1; k < pulses.size(); ++k) ASSERT_GE(pulses[k].dateTime, pulses[k - 1].dateTime - 1e-10);
        // Energies around the mean (3 % deviation, auto range 2: 10 nJ resolution).
        double sum = 0;
        for (const auto& p : pulses) sum += p.energy;
        EXPECT_NEAR(sum / static_cast<double>(pulses.size()), 10.0, 0.1);
        DLLKivConnect(driver, List(driver)[0].uiHandle);  // empty queue for the next rate
    }
}

TEST_F(SimStreamTest, StreamSendsStatusAndCountersAndObeysCommands) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-OBEY", "Bench");
    ASSERT_EQ(SorvikSimStartStream(sim, 500.0, 100.0, 1.0), 1);
    ASSERT_TRUE(WaitForNotification(ncStatus));
    tKivStatus status;
    ASSERT_EQ(DLLGetActKivStatus(driver, &status), 1);
    EXPECT_EQ(status.ucAutoRange, 1);
    EXPECT_EQ(status.ucRange, 3);  // 100 uJ
    EXPECT_FLOAT_EQ(status.fFrequency, 500.0f);
    ASSERT_TRUE(WaitForNotification(ncPulseCounter));

    ASSERT_EQ(DLLSendNewRange(driver, 4), 1);
    ASSERT_TRUE(WaitFor([&] {
        DLLGetActKivStatus(driver, &status);
        return status.ucRange == 4 && status.ucAutoRange == 0;
    }));
    ASSERT_EQ(DLLSendNewEnScaleFactor(driver, 2.0f), 1);
    ASSERT_TRUE(WaitFor([&] {
        DLLGetActKivStatus(driver, &status);
        return status.fScaleFactor == 2.0f;
    }));
    // The meter multiplies by its scale factor: pulses now read about 200 uJ.
    TakeAll(driver);
    std::vector<Pulse> later;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& p : TakeAll(driver)) later.push_back(p);
        return later.size() > 100;
    }));
    EXPECT_NEAR(later.back().energy, 200.0f, 20.0f);

    ASSERT_EQ(DLLSendNewTag(driver, "Renamed"), 1);
    ASSERT_TRUE(WaitFor([&] {
        tDeviceListElement meter;
        return DLLGetActConnectedDevice(driver, &meter) && std::strcmp(meter.aucTag, "Renamed") == 0;
    }));

    // Clock one day back: the meter's clock and its pulse stamps follow.
    const double before = DLLGetActDeviceTime(driver);
    ASSERT_EQ(DLLSendNewDeviceTime(driver, before - 1.0), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetActDeviceTime(driver) < before - 0.5; }));
    TakeAll(driver);
    std::vector<Pulse> shifted;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& p : TakeAll(driver)) shifted.push_back(p);
        return !shifted.empty();
    }));
    EXPECT_LT(shifted.back().dateTime, before - 0.5);
    EXPECT_EQ(SorvikSimStopStream(sim), 1);
    EXPECT_EQ(SorvikSimStopStream(sim), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, 10'000'000.0, 1.0, 1.0), 1);  // the highest rate
    EXPECT_EQ(SorvikSimStopStream(sim), 1);
}

TEST_F(SimStreamTest, FullQueueKeepsTheNewestAndCountsWhatItDropped) {
    const int32_t driver = MakeDriver();
    const int32_t sim = PlugAndConnect(driver, "SN-FULL");
    ASSERT_EQ(SorvikSimStartStream(sim, 500000.0, 1.0, 1.0), 1);
    ASSERT_TRUE(WaitFor([&] { return DLLGetDroppedPulseCount(driver) > 0; }, std::chrono::seconds(60)));
    SorvikSimStopStream(sim);
    EXPECT_EQ(DLLGetDataInFifoCount(driver), SORVIK_QUEUE_CAPACITY);
}

TEST_F(SimStreamTest, InvalidStreamArgumentsAreRefused) {
    const int32_t sim = Plug("SN-ARGS");
    EXPECT_EQ(SorvikSimStartStream(sim, 0.0, 1.0, 1.0), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, -5.0, 1.0, 1.0), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, NAN, 1.0, 1.0), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, 10'000'001.0, 1.0, 1.0), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, 10.0, INFINITY, 1.0), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, 10.0, 1.0, -1.0), 0);
    EXPECT_EQ(SorvikSimStartStream(999999, 10.0, 1.0, 1.0), 0);
    EXPECT_EQ(SorvikSimStopStream(sim), 0);
    EXPECT_EQ(SorvikSimStartStream(sim, 10'000'000.0, 1.0, 1.0), 1);  // the highest rate
    EXPECT_EQ(SorvikSimStopStream(sim), 1);
}

}  // namespace
}  // namespace sorvik_test
