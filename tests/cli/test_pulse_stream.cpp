// The pulse stream's writer: a reader that does not keep up costs lines, never a wait, and they
// are counted; a reader that leaves is noticed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pulse_stream.h"

namespace ergolux::cli {
namespace {

TEST(PulseStream, FullQueueSkipsLinesWithoutWaitingAndCountsThem) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<float> energies(1000, 1.5f);
    std::vector<double> times(1000, 46000.5);
    {
        TPulseStream stream(fds[1], PulseLineFormat::Csv, 5000);
        const auto start = std::chrono::steady_clock::now();
        // Nobody reads: the pipe fills, the writer blocks, the queue fills.
        for (int i = 0; i < 200; ++i) stream.Push(1 + i * 1000, energies, times, {});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_GE(stream.Skipped(), 180000u);  // of 200000: the queue takes 5000 at a time
        ::close(fds[0]);  // the reader leaves
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stream.Push(1, energies, times, {});
        stream.Finish();
        EXPECT_TRUE(stream.ReaderGone());
    }
    ::close(fds[1]);
}

TEST(PulseStream, LinesCarryNumberUtcTimeShortestEnergyAndFlag) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string csv, json;
    TPulseLineFormatter(PulseLineFormat::Csv).Append(csv, 7, 99.94f, 46000.5, true);
    TPulseLineFormatter(PulseLineFormat::JsonLines).Append(json, 8, 0.1f, 46000.75 + 1.5 / 86400e3, false);
    EXPECT_EQ(csv, "7,2025-12-09T12:00:00.000000Z,99.94,1\n");
    EXPECT_EQ(json, "{\"pulse\": 8, \"time\": \"2025-12-09T18:00:00.001500Z\", \"energy\": 0.1, \"negative\": false}\n");
}

}  // namespace
}  // namespace ergolux::cli
