/*
 * Turns recorded pulses into CSV or JSON Lines text and writes it to a file descriptor from a
 * thread of its own. Push copies each batch into a chunk and queues it under the mutex, up to
 * maxQueued pulses. run wakes every 50 ms or on Finish, takes the whole queue, formats it with
 * TPulseLineFormatter and writes it. A failed write marks the reader gone and empties the queue,
 * after which Push drops everything. Finish lets the writer drain the queue once more and joins
 * it; the destructor calls Finish.
 */
#include "pulse_stream.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace ergolux::cli {

namespace {

constexpr double kUnixEpochDay = 25569.0;
constexpr double kMicrosecondsPerDay = 86400e6;
constexpr std::int64_t kMicrosecondsPerHour = 3'600'000'000;
// Lines leave at least this often while pulses come.
constexpr auto kWriteInterval = std::chrono::milliseconds(50);

// Rounds toward minus infinity: FloorDiv(-1, 1000000) is -1 where a/b gives 0, so a time before
// the epoch gets its own second and a fraction from 0 to 999999.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// True when all bytes reached the reader; false when it has gone away (or another error).
bool WriteAll(int fd, const char* data, std::size_t size) {
    // A partial write advances and retries the rest; an interrupted one retries; any other error
    // ends with false.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<PulseLineFormat> PulseLineFormatNamed(const std::string& name) {
    if (name == "csv") return PulseLineFormat::Csv;
    if (name == "jsonl") return PulseLineFormat::JsonLines;
    return std::nullopt;
}

bool TPulseLineFormatter::appendTime(std::string& out, double dayNumber) {
    // NaN, infinite or out-of-range day numbers write no time; the caller decides what stands in
    // the field.
    if (!std::isfinite(dayNumber) || dayNumber <= -657435.0 || dayNumber >= 2958466.0) return false;
    // The day number is local wall-clock time, read here as microseconds since the epoch as if it
    // were UTC: 25569.5 gives 43200e6, noon on the epoch day.
    const auto local = static_cast<std::int64_t>(std::nearbyint((dayNumber - kUnixEpochDay) * kMicrosecondsPerDay));
    const std::int64_t hour = FloorDiv(local, kMicrosecondsPerHour);
    // The zone offset is computed once per local hour and reused, so mktime runs only when the
    // hour changes.
    if (hour != offsetHour_) {
        // The offset of this local wall-clock hour, as the C library sees the time zone.
        const std::time_t wall = static_cast<std::time_t>(hour * 3600);
        std::tm tm{};
        ::gmtime_r(&wall, &tm);
        tm.tm_isdst = -1;
        // mktime reads the broken-down hour as local time, so the difference is the offset: a wall
        // hour of 12:00 in a zone one hour ahead of UTC yields 11:00 and 3600 s. If mktime fails,
        // the offset is 0.
        const std::time_t utc = ::mktime(&tm);
        offsetSeconds_ = utc == static_cast<std::time_t>(-1) ? 0 : hour * 3600 - static_cast<std::int64_t>(utc);
        offsetHour_ = hour;
    }
    const std::int64_t utc = local - offsetSeconds_ * 1'000'000;
    const std::int64_t second = FloorDiv(utc, 1'000'000);
    const auto micro = static_cast<int>(utc - second * 1'000'000);
    // The date and time text is rebuilt only when the second changes.
    if (second != textSecond_) {
        const std::time_t t = static_cast<std::time_t>(second);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        std::snprintf(secondText_, sizeof secondText_, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        textSecond_ = second;
    }
    char fraction[8] = {'.', '0', '0', '0', '0', '0', '0', 'Z'};
    int m = micro;
    // Digits fill from the right: 42 microseconds gives ".000042Z".
    for (int i = 6; i >= 1; --i, m /= 10) fraction[i] = static_cast<char>('0' + m % 10);
    out += secondText_;
    out.append(fraction, 8);
    return true;
}

void TPulseLineFormatter::Append(std::string& out, std::int64_t number, float energy, double dayNumber,
                                 bool negative) {
    char buf[32];
    const bool json = format_ == PulseLineFormat::JsonLines;
    if (json) out += "{\"pulse\": ";
    out.append(buf, std::to_chars(buf, buf + sizeof buf, number).ptr);
    out += json ? ", \"time\": " : ",";
    if (json) {
        // If no time can be written, the opening quote is replaced by null, so the JSON stays
        // valid.
        const std::size_t at = out.size();
        out += '"';
        if (appendTime(out, dayNumber))
            out += '"';
        else
            out.replace(at, std::string::npos, "null");
    } else {
        // In CSV a time that cannot be written leaves the field empty.
        appendTime(out, dayNumber);
    }
    out += json ? ", \"energy\": " : ",";
    // The shortest text that reads back as the same 32-bit energy the measurement keeps.
    if (std::isfinite(energy))
        out.append(buf, std::to_chars(buf, buf + sizeof buf, energy).ptr);
    else
        out += json ? "null" : "";
    if (json)
        out += negative ? ", \"negative\": true}\n" : ", \"negative\": false}\n";
    else
        out += negative ? ",1\n" : ",0\n";
}

TPulseStream::TPulseStream(int fd, PulseLineFormat format, std::size_t maxQueued)
    : fd_(fd), formatter_(format), maxQueued_(maxQueued) {
    // A reader that goes away must end the stream, not the process: the write then fails with
    // EPIPE instead.
    ::signal(SIGPIPE, SIG_IGN);
    writer_ = std::thread([this] { run(); });
}

TPulseStream::~TPulseStream() { Finish(); }

void TPulseStream::Push(std::int64_t firstNumber, std::span<const float> energies,
                        std::span<const double> dayNumbers, std::span<const std::uint8_t> negatives) {
    // Only as many pulses as both spans hold are taken; a missing negative flag counts as false.
    const std::size_t n = std::min(energies.size(), dayNumbers.size());
    if (n == 0) return;
    // The chunk is built before the lock is taken, so the writer is held up only for the queueing.
    std::vector<Pulse> chunk(n);
    for (std::size_t i = 0; i < n; ++i)
        chunk[i] = {firstNumber + static_cast<std::int64_t>(i), dayNumbers[i], energies[i],
                    i < negatives.size() && negatives[i] != 0};
    std::lock_guard lock(mutex_);
    if (readerGone_ || finishing_) return;
    // A chunk is queued whole or skipped whole: with 1000 allowed and 990 queued, a chunk of 20 is
    // counted as 20 skipped.
    if (queued_ + n > maxQueued_) {
        skipped_ += n;
        return;
    }
    queued_ += n;
    queue_.push_back(std::move(chunk));
}

void TPulseStream::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

std::uint64_t TPulseStream::Skipped() const {
    std::lock_guard lock(mutex_);
    return skipped_;
}

bool TPulseStream::ReaderGone() const {
    std::lock_guard lock(mutex_);
    return readerGone_;
}

void TPulseStream::run() {
    std::string text;
    const auto readerLeft = [this] {
        std::lock_guard lock(mutex_);
        readerGone_ = true;
        queue_.clear();
        queued_ = 0;
    };
    for (;;) {
        std::deque<std::vector<Pulse>> taken;
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kWriteInterval, [this] { return finishing_; });
            taken.swap(queue_);
            // Resetting the count lets Push queue again while this batch is being written.
            queued_ = 0;
            last = finishing_;
        }
        text.clear();
        for (const auto& chunk : taken) {
            for (const Pulse& p : chunk) {
                formatter_.Append(text, p.number, p.energy, p.dayNumber, p.negative);
                // Written as it goes, so that the text stays small and the reader gets lines early.
                if (text.size() >= (std::size_t{1} << 20)) {
                    // A failed write ends the thread after readerLeft has marked the reader gone.
                    if (!WriteAll(fd_, text.data(), text.size())) return readerLeft();
                    text.clear();
                }
            }
        }
        if (!text.empty() && !WriteAll(fd_, text.data(), text.size())) return readerLeft();
        // Because finishing_ is read together with the swap, pulses pushed before Finish are
        // written before the thread ends.
        if (last) return;
    }
}

}  // namespace ergolux::cli
