/*
 * Holds one measurement's pulses as two parallel arrays, energies and time stamps, which grow
 * together under the data lock, with an atomic count published after each append. appendLocked is
 * the only writer of new pulses: it reserves both arrays, copies past their ends, tracks whether
 * times still ascend, then commits and publishes the size. IndexOfTime uses that ascending flag to
 * choose bisection over a linear scan with the same answer. Load and Save pick the module by file
 * extension, turn any exception into errorText and reset the progress phase on every path.
 */
#include "data/energy.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "data/measurement_file.h"
#include "data/range_moments.h"
#include "data/text_import.h"

namespace ergolux {

namespace fs = std::filesystem;

namespace {

// Start of the minimum search: only energies below it can be found.
constexpr double kMaxEnergySearchStart = 100000.0;  // µJ

// Halves to the even neighbour, like every progress figure here.
int roundHalfEven(double v) { return static_cast<int>(std::lrint(v)); }

}  // namespace

// --- life and data ------------------------------------------------------------------------

TEnergy::TEnergy(const TMeasurementInformation* information)
    : information_(std::make_unique<TMeasurementInformation>()), stats_(std::make_unique<TKivStats>(*this)) {
    if (information != nullptr) information_->Assign(*information);
}

TEnergy::~TEnergy() = default;

void TEnergy::appendLocked(const float* energies, const double* times, std::size_t n) {
    if (n == 0) return;
    const std::size_t size = energies_.size();
    // Checked before any change, so an oversized append throws with the series untouched and
    // indexes stay within int32.
    if (size + n > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("too many pulses");
    if (size + n > energies_.capacity() || size + n > times_.capacity()) {
        // Geometric growth keeps appending amortised constant however long the series gets;
        // capacity never written costs no memory.
        const std::size_t capacity = std::max({size + n, size + size / 2, size + 1000});
        energies_.reserve(capacity);
        times_.reserve(capacity);
    }
    float* e = energies_.appendSpace(n);
    double* t = times_.appendSpace(n);
    // The block keeps the series ascending only if its first time is not below the last stored one
    // and its own steps never fall; once false, the flag stays false until Clear.
    bool ascending = size == 0 || times_[size - 1] <= times[0];
    std::copy(energies, energies + n, e);
    std::copy(times, times + n, t);
    for (std::size_t i = 1; i < n; ++i) ascending &= times[i - 1] <= times[i];
    if (!ascending) timesAscending_ = false;
    energies_.commit(n);
    times_.commit(n);
    // Stored after both commits with release ordering, pairing with the acquire load in Count().
    count_.store(static_cast<std::int32_t>(energies_.size()), std::memory_order_release);
}

void TEnergy::AddValue(float energy, double time) {
    {
        std::lock_guard lock(dataMutex_);
        appendLocked(&energy, &time, 1);
    }
    SetModified(true);
}

void TEnergy::AddValues(std::span<const float> energies, std::span<const double> times) {
    if (energies.size() != times.size()) throw std::invalid_argument("AddValues: spans differ in length");
    if (energies.empty()) return;
    {
        std::lock_guard lock(dataMutex_);
        appendLocked(energies.data(), times.data(), energies.size());
    }
    SetModified(true);
}

void TEnergy::Clear() {
    {
        std::lock_guard lock(dataMutex_);
        // Swapping with a freshly made array hands the old storage to the temporary, which is
        // destroyed at the end of the statement.
        PulseArray<float>().swap(energies_);
        PulseArray<double>().swap(times_);
        count_.store(0, std::memory_order_release);
        timesAscending_ = true;
    }
    information_->ShotCounter = 0;
}

double TEnergy::FirstTime() const { return times_.empty() ? 0.0 : times_.front(); }
double TEnergy::LastTime() const { return times_.empty() ? 0.0 : times_.back(); }

// --- searches -----------------------------------------------------------------------------

bool TEnergy::GetMaxEnergyInRange(std::int32_t start, std::int32_t end, double& value, std::int32_t& index) const {
    start = std::max(start, 0);
    // On an empty series end becomes -1, so the loop does not run and the defaults stand.
    end = std::min(end, static_cast<std::int32_t>(energies_.size()) - 1);
    value = 0.0;
    index = 0;
    bool found = false;
    for (std::int32_t i = start; i <= end; ++i) {
        // Strict comparison keeps the earliest of equal maxima and skips energies at or below 0.0.
        if (energies_[static_cast<std::size_t>(i)] > value) {
            value = energies_[static_cast<std::size_t>(i)];
            index = i;
            found = true;
        }
    }
    return found;
}

bool TEnergy::GetMinEnergyInRange(std::int32_t start, std::int32_t end, double& value, std::int32_t& index) const {
    start = std::max(start, 0);
    end = std::min(end, static_cast<std::int32_t>(energies_.size()) - 1);
    value = kMaxEnergySearchStart;
    index = 0;
    bool found = false;
    for (std::int32_t i = start; i <= end; ++i) {
        if (energies_[static_cast<std::size_t>(i)] < value) {
            value = energies_[static_cast<std::size_t>(i)];
            index = i;
            found = true;
        }
    }
    return found;
}

bool TEnergy::GetMaxEnergy(double& value, std::int32_t& index) const {
    return GetMaxEnergyInRange(0, static_cast<std::int32_t>(energies_.size()) - 1, value, index);
}

bool TEnergy::GetMinEnergy(double& value, std::int32_t& index) const {
    return GetMinEnergyInRange(0, static_cast<std::int32_t>(energies_.size()) - 1, value, index);
}

std::int32_t TEnergy::IndexOfTime(double t) const {
    const std::size_t n = times_.size();
    if (n == 0) return 0;
    const double* times = times_.data();
    // Times outside the series map to its first or last index before either search; a NaN passes
    // both tests.
    if (t < times[0]) return 0;
    if (t > times[n - 1]) return static_cast<std::int32_t>(n - 1);
    if (timesAscending_) {
        // Same answer as the scan below, found by bisection.
        if (std::isnan(t)) return 0;
        const double* lower = std::lower_bound(times, times + n, t);
        if (lower != times + n && *lower == t) {
            const std::size_t j = static_cast<std::size_t>(lower - times);
            // When times[0] and times[1] both equal t, the scan returns 1 on its first step, since
            // t < times[1] fails.
            if (j == 0) return n > 1 && times[1] == t ? 1 : 0;
            return static_cast<std::int32_t>(j);
        }
        const double* upper = std::upper_bound(times, times + n, t);
        // No stored time equals t here; for example times 1, 2, 4 and t 3 give index 1.
        return static_cast<std::int32_t>(upper - times) - 1;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (times[i] <= t && t < times[i + 1]) return static_cast<std::int32_t>(i);
        if (t == times[i + 1]) return static_cast<std::int32_t>(i + 1);
    }
    // Reached for a NaN t, where every comparison fails, or for a single pulse, where the loop
    // does not run.
    return 0;
}

// --- statistics, cursors, progress --------------------------------------------------------

bool TEnergy::CalcStatistics(std::int32_t first, std::int32_t last) {
    const TPulseRange range = CursorStatisticRange(first, last, static_cast<std::int32_t>(energies_.size()));
    if (range.Empty()) return false;
    return stats_->Calculate(range.first, range.last);
}

void TEnergy::SetCursorPositions(std::int32_t left, std::int32_t right) {
    information_->LeftCursorPosition = std::max(left, 0);
    information_->RightCursorPosition = right;
}

void TEnergy::DoProgress(int percent) {
    switch (progressPhase_) {
        case ProgressPhase::Decompress:
            // Example: 5 % decompressing is 4.5, rounded to 4; 5 % compressing is 4 + 10 = 14; 100
            // % gives 90 and 100.
            percent = roundHalfEven(percent * 0.9);
            break;
        case ProgressPhase::Compress:
            percent = roundHalfEven(percent * 0.9) + 10;
            break;
        case ProgressPhase::None:
            break;
    }
    if (OnProgress) OnProgress(percent);
}

// --- measurement files --------------------------------------------------------------------

bool TEnergy::Load(const std::string& fileName, std::string& errorText) {
    errorText.clear();
    bool ok = false;
    try {
        progressPhase_ = ProgressPhase::None;
        DoProgress(0);
        if (fs::path(fileName).extension() == ".txt")
            ok = TTextImport::Read(*this, fileName, errorText);
        else
            ok = TMeasurementFile::Read(*this, fileName, errorText);
    } catch (const std::exception& e) {
        ok = false;
        errorText = std::string("Load file failed: ") + e.what();
    } catch (...) {
        ok = false;
        errorText = "Load file failed: unknown error";
    }
    // Reset after the try, so an exception cannot leave a phase that would rescale the next
    // progress report.
    progressPhase_ = ProgressPhase::None;
    // A failed load must not make unsaved pulses look saved: closing would then lose them.
    if (ok) SetModified(false);
    return ok;
}

bool TEnergy::Save(const std::string& fileName, std::string& errorText) {
    errorText.clear();
    SetSaving(true);
    bool ok = false;
    try {
        progressPhase_ = ProgressPhase::None;
        DoProgress(0);
        // Text files are written by the export, never here.
        if (fs::path(fileName).extension() != ".txt") ok = TMeasurementFile::Write(*this, fileName, errorText);
        progressPhase_ = ProgressPhase::None;
        DoProgress(100);
    } catch (const std::exception& e) {
        ok = false;
        errorText = std::string("TEnergy.Save() Exception: ") + e.what();
    } catch (...) {
        ok = false;
        errorText = "TEnergy.Save() Exception: unknown error";
    }
    progressPhase_ = ProgressPhase::None;
    SetSaving(false);
    return ok;
}

bool TEnergy::ParseTextLine(std::string_view line, double& energy, double& time, char* separator) {
    return TTextImport::ParseLine(line, energy, time, separator);
}

}  // namespace ergolux
