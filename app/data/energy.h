#pragma once
// One measurement: the pulse energies a meter reported, each with its time stamp, its
// descriptive record and its statistics; read from and written to measurement files (".kiv")
// and imported from plain-text energy lists (".txt"). The pulse number of the entry at index i
// is i + 1, always, so it is computed (PulseNumber) rather than stored.
//
// Memory. A pulse takes 12 bytes: its energy as the 32-bit float the meter and the file carry
// (every energy arrives as one, so nothing is lost) and its 64-bit time stamp. Loading and saving
// stream between the file and the two arrays without a copy of the series beside them.
//
// Threads. One thread appends and loads (the main thread); others (the display thread) may read.
// Every operation that changes the arrays takes the data lock; a thread other than the appending
// one takes LockData() for as long as it uses Energies()/Times() or their pointers, since
// appending may move the arrays; the searches, IndexOfTime, FirstTime/LastTime
// and CalcStatistics read the arrays too. Count(), Modified() and Saving() may be read from any
// thread without the lock. The appending thread itself reads without the lock. The record
// (Information()), Stats() and OnProgress belong to the appending thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/kiv_stats.h"
#include "data/measurement_information.h"
#include "data/pulse_array.h"

namespace ergolux {

// One pulse record of the data entry of a measurement file: 16 bytes, little-endian.
struct TEnergyDatapoint {
    float energy;           // µJ
    std::uint32_t padding;  // written as 0, ignored on reading
    double time;            // days since 30 December 1899, fraction = time of day
};
static_assert(sizeof(TEnergyDatapoint) == 16, "measurement file records are 16 bytes");

class TEnergy {
public:
    // An empty series; the descriptive fields of information are copied in when given.
    explicit TEnergy(const TMeasurementInformation* information = nullptr);
    ~TEnergy();
    TEnergy(const TEnergy&) = delete;
    TEnergy& operator=(const TEnergy&) = delete;

    // --- data ------------------------------------------------------------------------------
    // Appends one pulse (pulse number Count after it) and sets Modified.
    // Throws std::bad_alloc when the arrays cannot grow (the series is then unchanged).
    void AddValue(float energy, double time);
    // Appends many pulses under one lock (both spans of equal length) and sets Modified.
    void AddValues(std::span<const float> energies, std::span<const double> times);
    // Releases the arrays and zeroes the record's auto-stop shot counter.
    void Clear();
    std::int32_t Count() const { return count_.load(std::memory_order_acquire); }
    // Time stamp of the first / last pulse; 0.0 for an empty series.
    double FirstTime() const;
    double LastTime() const;

    // The arrays, Count() entries each, contiguous (data()/size()). See the thread rule above.
    std::span<const float> Energies() const { return {energies_.data(), energies_.size()}; }
    std::span<const double> Times() const { return {times_.data(), times_.size()}; }
    // The 1-based pulse number of the entry at a 0-based index.
    static double PulseNumber(std::size_t index) { return static_cast<double>(index) + 1.0; }
    std::unique_lock<std::mutex> LockData() const { return std::unique_lock<std::mutex>(dataMutex_); }

    // --- searches (0-based indexes) --------------------------------------------------------
    // Largest energy above 0.0 in start..end (clamped to the series); ties keep the earliest
    // index. False, value 0.0 and index 0 when no energy in the range is above 0.0.
    bool GetMaxEnergyInRange(std::int32_t start, std::int32_t end, double& value, std::int32_t& index) const;
    // Smallest energy below 100000.0 µJ in start..end; false, value 100000.0 and index 0 when none.
    bool GetMinEnergyInRange(std::int32_t start, std::int32_t end, double& value, std::int32_t& index) const;
    bool GetMaxEnergy(double& value, std::int32_t& index) const;
    bool GetMinEnergy(double& value, std::int32_t& index) const;
    // Index of the pulse interval that holds time stamp t: 0 before the first pulse, Count - 1
    // after the last, i where Times[i] <= t < Times[i+1], or i + 1 where t equals Times[i+1]
    // (the first such i). 0 for an empty series. Logarithmic while the time stamps ascend.
    std::int32_t IndexOfTime(double t) const;
    // No time stamp is below the one before it (kept as pulses are appended).
    bool TimesAscending() const { return timesAscending_; }

    // --- statistics and cursors ------------------------------------------------------------
    // Statistics over pulses first..last (1-based, clamped to 1..Count); false when empty.
    bool CalcStatistics(std::int32_t first, std::int32_t last);
    TKivStats& Stats() { return *stats_; }
    const TKivStats& Stats() const { return *stats_; }
    // Stores left (raised to 0 when negative) and right in the record.
    void SetCursorPositions(std::int32_t left, std::int32_t right);
    std::int32_t LeftCursorPosition() const { return information_->LeftCursorPosition; }
    std::int32_t RightCursorPosition() const { return information_->RightCursorPosition; }

    TMeasurementInformation& Information() { return *information_; }
    const TMeasurementInformation& Information() const { return *information_; }

    // --- files -----------------------------------------------------------------------------
    // Reads a measurement file, or (extension exactly ".txt") appends the pulses of a plain-text
    // energy list. False with a reason in errorText on failure; a missing text file gives
    // "File does not exist" for the caller to show, a list without a single pulse value "no pulse
    // values found in " + fileName. Clears Modified when it succeeds; a failed load leaves it as it
    // was.
    bool Load(const std::string& fileName, std::string& errorText);
    // Writes the series as a measurement file under fileName with its extension replaced by
    // ".kiv"; an older file of that name is replaced only by a complete new one. False with a
    // reason (possibly empty) on failure. Sets Saving meanwhile; clears Modified afterwards.
    bool Save(const std::string& fileName, std::string& errorText);

    // Applies the plain-text import's patterns to one line: a line with a semicolon is read
    // with the decimal comma, "(\d{5},\d{10});(\d+,\d+)", any other with the decimal point,
    // "(\d{5}.\d{10}),(\d+.\d+)" (those dots match any character); the first match anywhere in
    // the line counts. True with group 2 as energy (µJ) and group 1 as time when a pattern
    // matches and both groups convert to numbers (the time a valid date-time). separator
    // receives the decimal separator the line chose, matched or not.
    static bool ParseTextLine(std::string_view line, double& energy, double& time, char* separator = nullptr);

    // --- state and progress ----------------------------------------------------------------
    bool Modified() const { return modified_.load(std::memory_order_acquire); }
    void SetModified(bool value) { modified_.store(value, std::memory_order_release); }
    // True while Save runs; the owner also sets it around its own save.
    bool Saving() const { return saving_.load(std::memory_order_acquire); }
    void SetSaving(bool value) { saving_.store(value, std::memory_order_release); }

    // Overall progress 0..100 of a running Load or Save.
    std::function<void(int percent)> OnProgress;
    // Maps a phase percentage to the overall percentage (decompressing 0..90, compressing
    // 10..100, otherwise unchanged; halves round to even) and reports it.
    void DoProgress(int percent);

private:
    enum class ProgressPhase { None, Decompress, Compress };

    // The file modules read into and write from the arrays directly (no copy of the series).
    friend class TMeasurementFile;
    friend class TTextImport;

    void appendLocked(const float* energies, const double* times, std::size_t n);

    std::unique_ptr<TMeasurementInformation> information_;
    std::unique_ptr<TKivStats> stats_;
    PulseArray<float> energies_;
    PulseArray<double> times_;
    std::atomic<std::int32_t> count_{0};
    bool timesAscending_ = true;  // lets IndexOfTime search by bisection
    mutable std::mutex dataMutex_;
    std::atomic<bool> modified_{false};
    std::atomic<bool> saving_{false};
    ProgressPhase progressPhase_ = ProgressPhase::None;
};

}  // namespace ergolux
