#pragma once
// The automatic save of a recording as an append-only journal. Writing the whole measurement
// again at every interval grows with the recording (a minute and more at hundreds of millions of
// pulses, while acquisition competes for the processor, and a kill meanwhile loses everything
// since the save before). The journal instead appends, at each interval, only the pulses since
// the last one, and the measurement information when it changed, each as a block with its own
// checksum, and flushes them to the disk before it returns. A process killed at any moment leaves
// a journal whose whole blocks are good: reading stops at the first block that is cut short or
// damaged, so at most the pulses of one interval are lost.
//
// Layout (little-endian): the 8 bytes "ERGJRNL1", then blocks of
//   u32 kind ('P' pulses, 'I' information), u32 payload bytes, u64 index of the first pulse,
//   payload, u32 CRC-32 of everything of the block before it.
// A pulse block carries the 16-byte records of the measurement file (energy, padding, time); an
// information block the ini text of the record's section.
//
// Start and Append(measurement, errorText) run on the thread that appends to the measurement.
// The pulses of a long append may be written from another thread while that one goes on
// appending (Append with the information taken beforehand): the arrays are read under their lock,
// a slice at a time. Read may run on any thread, into a measurement no other thread uses.

#include <cstdint>
#include <functional>
#include <string>

namespace ergolux {

class TEnergy;

class TAutoSaveJournal {
public:
    // Pulses per block at most: bounds what a reader has to hold for one checksum.
    static constexpr std::uint32_t kMaxPulsesPerBlock = 1u << 20;

    TAutoSaveJournal() = default;
    ~TAutoSaveJournal();
    TAutoSaveJournal(const TAutoSaveJournal&) = delete;
    TAutoSaveJournal& operator=(const TAutoSaveJournal&) = delete;

    // Starts a new journal at path (an older one there is replaced) for measurement, with its
    // information and none of its pulses yet. False with a reason on failure.
    bool Start(const std::string& path, const TEnergy& measurement, std::string& errorText);
    // Appends the pulses the measurement gained since the last append (all of them the first
    // time) and its information when that changed, and flushes them to the disk. The journal
    // starts anew when the measurement was emptied meanwhile. On failure the journal is cut back
    // to its last whole block, so that a later append can succeed where this one failed.
    bool Append(const TEnergy& measurement, std::string& errorText) {
        return Append(measurement, Information(measurement), errorText);
    }
    // The same with the information as Information() gave it on the appending thread: this one
    // may then run on another thread, while pulses go on being appended (they go into the next
    // append). progress, when given, hears 0..100 by the pulses written.
    bool Append(const TEnergy& measurement, const std::string& information, std::string& errorText,
                const std::function<void(int percent)>& progress = {});
    // The measurement's information as the journal holds it (its record's ini text). Appending
    // thread only.
    static std::string Information(const TEnergy& measurement);
    // Closes the file (the journal stays).
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Pulses the journal holds.
    std::int64_t PulseCount() const { return journaled_; }
    // Bytes written by the last Append (a measure of its cost).
    std::uint64_t LastAppendBytes() const { return lastAppendBytes_; }

    // What a journal holds, without its pulses: the pulse count and the name of the measurement.
    struct Summary {
        std::int64_t pulses = 0;
        std::string name;
    };
    static bool Peek(const std::string& path, Summary& summary, std::string& errorText);
    // Reads the journal's whole blocks into an empty measurement; progress 0..100 by bytes read.
    // False only when the file cannot be read or is no journal; a damaged or cut end is skipped.
    static bool Read(const std::string& path, TEnergy& into, std::string& errorText,
                     const std::function<void(int percent)>& progress = {});

private:
    bool writeBlock(char kind, std::uint64_t first, const void* payload, std::size_t bytes, std::string& errorText);
    bool writeAll(const void* data, std::size_t bytes, std::string& errorText);
    bool cutBack(std::string& errorText);
    bool start(const std::string& path, const std::string& information, std::string& errorText);

    std::string path_;
    int fd_ = -1;
    std::uint64_t goodBytes_ = 0;  // end of the last whole block
    std::int64_t journaled_ = 0;
    std::string information_;  // the information as last written
    std::uint64_t lastAppendBytes_ = 0;
};

}  // namespace ergolux
