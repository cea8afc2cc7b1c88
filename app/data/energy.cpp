#include "data/energy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <utility>

#include "data/file_compression.h"
#include "data/format_settings.h"
#include "data/ini_document.h"
#include "data/seven_zip_reader.h"
#include "data/text_line_parser.h"

namespace ergolux {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordSize = sizeof(TEnergyDatapoint);
constexpr std::size_t kProgressStep = 1000;         // records between two progress reports
constexpr double kMaxEnergySearchStart = 100000.0;  // µJ

// Halves to the even neighbour, like every progress figure here.
int roundHalfEven(double v) { return static_cast<int>(std::lrint(v)); }

template <typename T>
T fromLittleEndian(T v) {
    if constexpr (std::endian::native == std::endian::big) {
        auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(v);
        std::reverse(bytes.begin(), bytes.end());
        return std::bit_cast<T>(bytes);
    }
    return v;
}

void encodeRecord(std::byte* out, double energy, double time) {
    const float e = fromLittleEndian(static_cast<float>(energy));
    const double t = fromLittleEndian(time);
    std::memcpy(out, &e, 4);
    std::memset(out + 4, 0, 4);
    std::memcpy(out + 8, &t, 8);
}

void decodeRecord(const std::byte* in, float& energy, double& time) {
    std::memcpy(&energy, in, 4);
    std::memcpy(&time, in + 8, 8);
    energy = fromLittleEndian(energy);
    time = fromLittleEndian(time);
}

// Entry names may carry a folder part with either kind of slash; only the name counts.
bool hasExtension(const std::string& entryName, std::string_view ext) {
    const std::size_t slash = entryName.find_last_of("/\\");
    const std::string_view name =
        slash == std::string::npos ? std::string_view(entryName) : std::string_view(entryName).substr(slash + 1);
    if (name.size() < ext.size()) return false;
    const std::string_view tail = name.substr(name.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Connects the archive service's progress to a series for one operation and always disconnects.
class ProgressConnection {
public:
    explicit ProgressConnection(std::function<void(int)> handler)
        : previous_(std::exchange(FileCompression().OnProgressChange, std::move(handler))) {}
    ~ProgressConnection() { FileCompression().OnProgressChange = std::move(previous_); }
    ProgressConnection(const ProgressConnection&) = delete;
    ProgressConnection& operator=(const ProgressConnection&) = delete;

private:
    std::function<void(int)> previous_;
};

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
    if (size + n > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("too many pulses");
    if (size + n > energies_.capacity()) {
        // Geometric growth keeps appending amortised constant however long the series gets.
        const std::size_t capacity = std::max({size + n, size + size / 2, size + 1000});
        energies_.reserve(capacity);
        times_.reserve(capacity);
        pulseNumbers_.reserve(capacity);
    }
    energies_.resize(size + n);
    times_.resize(size + n);
    pulseNumbers_.resize(size + n);
    double* e = energies_.data() + size;
    double* t = times_.data() + size;
    double* p = pulseNumbers_.data() + size;
    bool ascending = size == 0 || times_[size - 1] <= times[0];
    for (std::size_t i = 0; i < n; ++i) {
        e[i] = static_cast<double>(energies[i]);
        t[i] = times[i];
        p[i] = static_cast<double>(size + i + 1);
    }
    for (std::size_t i = 1; i < n; ++i) ascending &= times[i - 1] <= times[i];
    if (!ascending) timesAscending_ = false;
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
        PulseArray().swap(energies_);
        PulseArray().swap(times_);
        PulseArray().swap(pulseNumbers_);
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
    end = std::min(end, static_cast<std::int32_t>(energies_.size()) - 1);
    value = 0.0;
    index = 0;
    bool found = false;
    for (std::int32_t i = start; i <= end; ++i) {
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
    if (t < times[0]) return 0;
    if (t > times[n - 1]) return static_cast<std::int32_t>(n - 1);
    if (timesAscending_) {
        // Same answer as the scan below, found by bisection.
        if (std::isnan(t)) return 0;
        const double* lower = std::lower_bound(times, times + n, t);
        if (lower != times + n && *lower == t) {
            const std::size_t j = static_cast<std::size_t>(lower - times);
            if (j == 0) return n > 1 && times[1] == t ? 1 : 0;
            return static_cast<std::int32_t>(j);
        }
        const double* upper = std::upper_bound(times, times + n, t);
        return static_cast<std::int32_t>(upper - times) - 1;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (times[i] <= t && t < times[i + 1]) return static_cast<std::int32_t>(i);
        if (t == times[i + 1]) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
}

// --- statistics, cursors, progress --------------------------------------------------------

bool TEnergy::CalcStatistics(std::int32_t first, std::int32_t last) {
    const std::int32_t count = static_cast<std::int32_t>(energies_.size());
    if (count <= 0) return false;
    first = std::clamp(first, 1, count);
    last = std::clamp(last, 1, count);
    return stats_->Calculate(first, last);
}

void TEnergy::SetCursorPositions(std::int32_t left, std::int32_t right) {
    information_->LeftCursorPosition = std::max(left, 0);
    information_->RightCursorPosition = right;
}

void TEnergy::DoProgress(int percent) {
    switch (progressPhase_) {
        case ProgressPhase::Decompress:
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

// --- plain-text import --------------------------------------------------------------------

bool TEnergy::ParseTextLine(std::string_view line, double& energy, double& time, char* separator) {
    const char sep = TextLineSeparator(line);
    if (separator != nullptr) *separator = sep;
    TextLineMatch match;
    if (!MatchTextLine(line, sep, match)) return false;
    // The decimal-point pattern's dots match any byte, so a match need not be a number.
    double t = 0.0, e = 0.0;
    if (!ConvertTimeGroup(match.time, sep, t) || !ConvertEnergyGroup(match.energy, sep, e)) return false;
    time = t;
    energy = e;
    return true;
}

bool TEnergy::loadFromTextFile(const std::string& fileName, std::string& errorText) {
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) {
        errorText = "File does not exist";
        return false;
    }
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    // Room for the pulses a file of this size typically holds (a line of about 24 bytes), so
    // that a long list is not copied over and over while the arrays grow. Only a hint, limited
    // so that a huge file of something else reserves no more than a few hundred megabytes.
    constexpr std::size_t kMostPulsesReserved = 16'000'000;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        const auto expected = static_cast<std::size_t>(status.st_size) / 24;
        std::lock_guard lock(dataMutex_);
        const std::size_t wanted = energies_.size() + std::min(expected, kMostPulsesReserved);
        try {
            energies_.reserve(wanted);
            times_.reserve(wanted);
            pulseNumbers_.reserve(wanted);
        } catch (const std::bad_alloc&) {
            // Only a hint: the arrays grow as the pulses come.
        }
    }

    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::size_t kBatch = 1 << 16;
    std::vector<char> buffer(2 * kBlock);
    std::vector<float> energies;
    std::vector<double> times;
    energies.reserve(kBatch);
    times.reserve(kBatch);
    std::size_t lineNumber = 0;
    char separator = 0;

    const auto flush = [&] {
        AddValues(energies, times);
        energies.clear();
        times.clear();
    };
    const auto parseLine = [&](std::string_view line) {
        if (++lineNumber <= 2) return;  // two header lines, whatever they hold
        double e = 0.0, t = 0.0;
        if (ParseTextLine(line, e, t, &separator)) {
            energies.push_back(static_cast<float>(e));
            times.push_back(t);
            if (energies.size() == kBatch) flush();
        }
    };
    // A text line ends at LF, CR LF or a lone CR.
    const auto parseChunk = [&](std::string_view chunk) {
        if (!chunk.empty() && chunk.back() == '\r') chunk.remove_suffix(1);
        while (true) {
            const void* cr = std::memchr(chunk.data(), '\r', chunk.size());
            if (cr == nullptr) break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - chunk.data());
            parseLine(chunk.substr(0, at));
            chunk.remove_prefix(at + 1);
        }
        parseLine(chunk);
    };

    std::size_t kept = 0;  // bytes of an unfinished line at the start of buffer
    while (true) {
        if (buffer.size() < kept + kBlock) buffer.resize(kept + kBlock);
        ssize_t got = ::read(fd, buffer.data() + kept, kBlock);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(std::strerror(errno));
        if (got == 0) {
            if (kept > 0) parseChunk(std::string_view(buffer.data(), kept));
            break;
        }
        const std::size_t end = kept + static_cast<std::size_t>(got);
        std::size_t start = 0;
        std::size_t searchFrom = kept;  // the kept bytes hold no line end: a long line is scanned once
        while (searchFrom < end) {
            const void* lf = std::memchr(buffer.data() + searchFrom, '\n', end - searchFrom);
            if (lf == nullptr) break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data());
            parseChunk(std::string_view(buffer.data() + start, at - start));
            start = at + 1;
            searchFrom = start;
        }
        kept = end - start;
        if (kept > 0 && start > 0) std::memmove(buffer.data(), buffer.data() + start, kept);
    }
    flush();
    // The separator the lines chose stays the application's: on-screen numbers and exports
    // follow the user's data from now on.
    if (separator != 0) FormatSettings::SetDecimalSeparator(separator);
    return true;
}

// --- measurement files --------------------------------------------------------------------

bool TEnergy::Load(const std::string& fileName, std::string& errorText) {
    errorText.clear();
    bool ok = false;
    try {
        progressPhase_ = ProgressPhase::None;
        DoProgress(0);
        if (fs::path(fileName).extension() == ".txt")
            ok = loadFromTextFile(fileName, errorText);
        else
            ok = loadFromArchive(fileName, errorText);
    } catch (const std::exception& e) {
        ok = false;
        errorText = std::string("Load file failed: ") + e.what();
    } catch (...) {
        ok = false;
        errorText = "Load file failed: unknown error";
    }
    progressPhase_ = ProgressPhase::None;
    // A failed load must not make unsaved pulses look saved: closing would then lose them.
    if (ok) SetModified(false);
    return ok;
}

bool TEnergy::loadFromArchive(const std::string& fileName, std::string& errorText) {
    std::vector<ArchiveEntry> entries;
    bool extracted = false;
    bool outOfMemory = false;
    {
        progressPhase_ = ProgressPhase::Decompress;
        ProgressConnection connection([this](int percent) { DoProgress(percent); });
        // The data entry stays in memory while its pulses fill the three arrays, which take
        // one and a half times its size: the entry may take two fifths of the read budget so
        // that both together stay within it. Beyond that the pages would only be touched once
        // the arrays fill, where running out of memory ends the process instead of the load.
        ExtractLimits limits;
        limits.maxTotalBytes = sevenzip::DefaultReadBudget() / 5 * 2;
        std::string reason;
        extracted = FileCompression().ExtractFileWith7Zip(fileName, entries, &reason, limits, &outOfMemory);
        progressPhase_ = ProgressPhase::None;
    }
    if (!extracted) {
        errorText = outOfMemory ? "not enough memory to open " + fileName : "Error opening file";
        return false;
    }
    const auto find = [&](std::string_view ext) -> ArchiveEntry* {
        for (ArchiveEntry& entry : entries)
            if (hasExtension(entry.name, ext)) return &entry;
        return nullptr;
    };
    ArchiveEntry* data = find(".~tmp");
    const ArchiveEntry* ini = find(".~ini");
    if (data == nullptr) {
        Clear();
        return true;
    }
    DoProgress(90);
    if (ini != nullptr) {
        IniDocument document;
        document.Parse(DecodeUtf8OrWindows1252(
            std::string_view(reinterpret_cast<const char*>(ini->data.data()), ini->data.size())));
        information_->LoadFromIni(&document);
    }

    Clear();
    const std::size_t records = data->data.size() / kRecordSize;
    try {
        std::lock_guard lock(dataMutex_);
        energies_.reserve(records);
        times_.reserve(records);
        pulseNumbers_.reserve(records);
    } catch (const std::bad_alloc&) {
        Clear();
        errorText = "not enough memory to open " + fileName;
        return false;
    }
    float energies[kProgressStep];
    double times[kProgressStep];
    const std::byte* in = data->data.data();
    for (std::size_t done = 0; done < records;) {
        const std::size_t n = std::min(kProgressStep, records - done);
        for (std::size_t i = 0; i < n; ++i) decodeRecord(in + (done + i) * kRecordSize, energies[i], times[i]);
        AddValues({energies, n}, {times, n});
        done += n;
        if (n == kProgressStep) DoProgress(roundHalfEven(10.0 * static_cast<double>(done) / records + 90.0));
    }
    information_->FileName = fileName;
    return true;
}

bool TEnergy::Save(const std::string& fileName, std::string& errorText) {
    errorText.clear();
    SetSaving(true);
    bool ok = false;
    try {
        progressPhase_ = ProgressPhase::None;
        DoProgress(0);
        // Text files are written by the export, never here.
        if (fs::path(fileName).extension() != ".txt") ok = saveToArchive(fileName, errorText);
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

bool TEnergy::saveToArchive(const std::string& fileName, std::string& errorText) {
    if (fileName.empty()) {
        errorText = "No filename was given";
        return false;
    }
    fs::path target(fileName);
    std::error_code ec;
    if (target.has_parent_path() && !fs::is_directory(target.parent_path(), ec)) {
        errorText = "Directory " + target.parent_path().string() + " does not exist";
        return false;
    }
    target.replace_extension(".kiv");
    const std::string stem = target.stem().string();

    // Records are encoded in steps under the data lock, so that another thread may keep
    // appending meanwhile; the file holds the pulses there were when the save began.
    const std::size_t count = static_cast<std::size_t>(Count());
    std::vector<std::byte> records(count * kRecordSize);
    for (std::size_t done = 0; done < count;) {
        if (done % kProgressStep == 0)
            DoProgress(roundHalfEven(10.0 * static_cast<double>(done) / static_cast<double>(count)));
        const std::size_t n = std::min(kProgressStep, count - done);
        std::lock_guard lock(dataMutex_);
        if (energies_.size() < done + n) throw std::runtime_error("the measurement was cleared while saving");
        for (std::size_t i = done; i < done + n; ++i)
            encodeRecord(records.data() + i * kRecordSize, energies_[i], times_[i]);
        done += n;
    }

    IniDocument document;
    information_->SaveToIni(&document);
    const std::string ini = document.ToText();

    DoProgress(10);
    bool ok = false;
    {
        progressPhase_ = ProgressPhase::Compress;
        ProgressConnection connection([this](int percent) { DoProgress(percent); });
        std::string reason;
        ok = FileCompression().CompressWith7Zip(
            target.string(),
            {{stem + ".~tmp", std::span<const std::byte>(records)},
             {stem + ".~ini", std::as_bytes(std::span<const char>(ini.data(), ini.size()))}},
            &reason);
        progressPhase_ = ProgressPhase::None;
        if (!ok) errorText = reason;
    }
    if (ok) {
        information_->FileName = target.string();
        // A save that failed leaves the series marked modified, so that closing it still asks.
        if (static_cast<std::size_t>(Count()) == count) SetModified(false);
    }
    return ok;
}

}  // namespace ergolux
