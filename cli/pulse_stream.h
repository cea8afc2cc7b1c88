#pragma once
// Pulses as text lines for a pipe: one line per pulse with its number, its UTC time (ISO 8601
// with microseconds), its energy in µJ and its negative flag, as CSV or JSON lines.
//
// TPulseLineFormatter turns pulses into lines; TPulseStream writes them from a thread of its own
// so that a slow reader never holds up the recording: pulses wait in a bounded queue, and those
// that find it full are not written as lines (counted; the recording keeps them all).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace ergolux::cli {

enum class PulseLineFormat { Csv, JsonLines };

// "csv" or "jsonl"; nothing for any other text.
std::optional<PulseLineFormat> PulseLineFormatNamed(const std::string& name);

class TPulseLineFormatter {
public:
    explicit TPulseLineFormatter(PulseLineFormat format) : format_(format) {}

    // Appends the line of one pulse (number 1-based, time a local day number) to out.
    void Append(std::string& out, std::int64_t number, float energy, double dayNumber, bool negative);

private:
    // The UTC time of a local day number as "YYYY-MM-DDTHH:MM:SS.uuuuuuZ"; false for a value
    // that is no date.
    bool appendTime(std::string& out, double dayNumber);

    PulseLineFormat format_;
    // The local offset of one local hour, and the text of one UTC second: consecutive pulses
    // mostly share both.
    std::int64_t offsetHour_ = INT64_MIN;
    std::int64_t offsetSeconds_ = 0;
    std::int64_t textSecond_ = INT64_MIN;
    char secondText_[64] = {};
};

class TPulseStream {
public:
    // Writes to the file descriptor fd (not closed here). maxQueued: pulses that may wait for the
    // writer before further ones are skipped.
    TPulseStream(int fd, PulseLineFormat format, std::size_t maxQueued = std::size_t{1} << 22);
    ~TPulseStream();
    TPulseStream(const TPulseStream&) = delete;
    TPulseStream& operator=(const TPulseStream&) = delete;

    // Queues pulses firstNumber, firstNumber + 1, ... (negatives may be empty: none negative).
    // Never blocks on the reader.
    void Push(std::int64_t firstNumber, std::span<const float> energies, std::span<const double> dayNumbers,
              std::span<const std::uint8_t> negatives);
    // Writes what is queued and stops the writer.
    void Finish();

    // Pulses not written because the queue was full.
    std::uint64_t Skipped() const;
    // The reader has gone away (the pipe is closed): nothing more is written.
    bool ReaderGone() const;

private:
    struct Pulse {
        std::int64_t number;
        double dayNumber;
        float energy;
        bool negative;
    };
    void run();

    int fd_;
    TPulseLineFormatter formatter_;
    std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::vector<Pulse>> queue_;
    std::size_t queued_ = 0;
    std::uint64_t skipped_ = 0;
    bool finishing_ = false;
    bool readerGone_ = false;
    std::thread writer_;
};

}  // namespace ergolux::cli
