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
#include "data/range_moments.h"
#include "data/ini_document.h"
#include "data/seven_zip_reader.h"
#include "data/seven_zip_writer.h"
#include "data/text_line_parser.h"

namespace ergolux {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordSize = sizeof(TEnergyDatapoint);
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

void encodeRecord(std::byte* out, float energy, double time) {
    const float e = fromLittleEndian(energy);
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
    if (size + n > energies_.capacity() || size + n > times_.capacity()) {
        // Geometric growth keeps appending amortised constant however long the series gets;
        // capacity never written costs no memory.
        const std::size_t capacity = std::max({size + n, size + size / 2, size + 1000});
        energies_.reserve(capacity);
        times_.reserve(capacity);
    }
    float* e = energies_.appendSpace(n);
    double* t = times_.appendSpace(n);
    bool ascending = size == 0 || times_[size - 1] <= times[0];
    std::copy(energies, energies + n, e);
    std::copy(times, times + n, t);
    for (std::size_t i = 1; i < n; ++i) ascending &= times[i - 1] <= times[i];
    if (!ascending) timesAscending_ = false;
    energies_.commit(n);
    times_.commit(n);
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
    std::size_t pulsesRead = 0;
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
            ++pulsesRead;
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
    // A list that yields no pulse (empty, binary, another encoding or layout) is no energy list:
    // taking it for an empty measurement would let a conversion replace a file with nothing.
    if (pulsesRead == 0) {
        errorText = "no pulse values found in " + fileName;
        return false;
    }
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

namespace {

// Takes the first data entry of a measurement file straight into a pair of arrays (a record cut
// by a slice boundary waits in a small carry) and keeps the first information entry as text.
// The other entries are skipped undecoded where the archive allows.
class MeasurementSink final : public ArchiveEntrySink {
public:
    bool BeginEntry(const std::string& name, std::uint64_t sizeHint) override {
        if (!hasData_ && hasExtension(name, ".~tmp")) {
            hasData_ = true;
            current_ = Taking::Data;
            reserve(static_cast<std::size_t>(std::min<std::uint64_t>(sizeHint / kRecordSize, INT32_MAX)));
            return true;
        }
        if (!hasIni_ && hasExtension(name, ".~ini")) {
            hasIni_ = true;
            current_ = Taking::Ini;
            return true;
        }
        return false;
    }

    void Append(std::span<const std::byte> bytes) override {
        if (current_ == Taking::Ini) {
            ini_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return;
        }
        if (carried_ > 0) {
            const std::size_t n = std::min(bytes.size(), kRecordSize - carried_);
            std::memcpy(carry_ + carried_, bytes.data(), n);
            carried_ += n;
            bytes = bytes.subspan(n);
            if (carried_ < kRecordSize) return;
            decode(carry_, 1);
            carried_ = 0;
        }
        const std::size_t records = bytes.size() / kRecordSize;
        decode(bytes.data(), records);
        carried_ = bytes.size() - records * kRecordSize;
        std::memcpy(carry_, bytes.data() + records * kRecordSize, carried_);
    }

    // Bytes after the last whole record are ignored.
    void EndEntry() override {
        current_ = Taking::Nothing;
        carried_ = 0;
    }

    bool HasData() const { return hasData_; }
    bool HasIni() const { return hasIni_; }
    const std::string& Ini() const { return ini_; }
    bool TimesAscending() const { return ascending_; }
    PulseArray<float> energies;
    PulseArray<double> times;

private:
    enum class Taking { Nothing, Data, Ini };

    void reserve(std::size_t records) {
        energies.reserve(records);
        times.reserve(records);
    }

    void decode(const std::byte* in, std::size_t records) {
        if (records == 0) return;
        const std::size_t size = energies.size();
        if (records > static_cast<std::size_t>(INT32_MAX) - size)
            throw std::runtime_error("the file holds more pulses than a measurement can take");
        if (size + records > energies.capacity()) reserve(std::max(size + records, 2 * energies.capacity()));
        float* e = energies.appendSpace(records);
        double* t = times.appendSpace(records);
        double previous = size == 0 ? -INFINITY : times[size - 1];
        bool ascending = true;
        for (std::size_t i = 0; i < records; ++i) {
            decodeRecord(in + i * kRecordSize, e[i], t[i]);
            ascending &= previous <= t[i];
            previous = t[i];
        }
        ascending_ = ascending_ && ascending;
        energies.commit(records);
        times.commit(records);
    }

    Taking current_ = Taking::Nothing;
    bool hasData_ = false;
    bool hasIni_ = false;
    bool ascending_ = true;
    std::string ini_;
    std::byte carry_[kRecordSize];
    std::size_t carried_ = 0;
};

}  // namespace

bool TEnergy::loadFromArchive(const std::string& fileName, std::string& errorText) {
    MeasurementSink sink;
    bool extracted = false;
    bool outOfMemory = false;
    std::string reason;
    {
        progressPhase_ = ProgressPhase::Decompress;
        ProgressConnection connection([this](int percent) { DoProgress(percent); });
        // The data entry's 16-byte records become 12 bytes in the arrays: the entry may be four
        // thirds of the read budget.
        ExtractLimits limits;
        limits.maxTotalBytes = sevenzip::DefaultReadBudget() / 3 * 4;
        extracted = FileCompression().ExtractFileWith7Zip(fileName, sink, &reason, limits, &outOfMemory);
        progressPhase_ = ProgressPhase::None;
    }
    if (!extracted) {
        errorText = outOfMemory ? "not enough memory to open " + fileName : "Error opening file: " + reason;
        return false;
    }
    if (!sink.HasData()) {
        Clear();
        return true;
    }
    DoProgress(90);
    if (sink.HasIni()) {
        IniDocument document;
        document.Parse(DecodeUtf8OrWindows1252(sink.Ini()));
        information_->LoadFromIni(&document);
    }
    {
        std::lock_guard lock(dataMutex_);
        energies_.swap(sink.energies);
        times_.swap(sink.times);
        timesAscending_ = sink.TimesAscending();
        count_.store(static_cast<std::int32_t>(energies_.size()), std::memory_order_release);
    }
    information_->ShotCounter = 0;
    DoProgress(100);
    information_->FileName = fileName;
    return true;
}

bool TEnergy::energiesRepeat(std::size_t count) const {
    // Judged on the first pulses, as a recording goes on as it began; half of them repeating the
    // energy before is where the faster search for repetitive data pays off.
    constexpr std::size_t kSample = 65536;
    std::lock_guard lock(dataMutex_);
    const std::size_t n = std::min({count, kSample, energies_.size()});
    std::size_t repeats = 0;
    for (std::size_t i = 1; i < n; ++i) repeats += energies_[i] == energies_[i - 1];
    return n > 1 && 2 * repeats >= n - 1;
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

    IniDocument document;
    information_->SaveToIni(&document);
    const std::string ini = document.ToText();

    // The records are encoded slice by slice as the compressor asks for them, under the data
    // lock, so that no copy of the series is made and another thread may keep appending
    // meanwhile; the file holds the pulses there were when the save began.
    const std::size_t count = static_cast<std::size_t>(Count());
    const auto produceRecords = [this](std::uint64_t offset, std::span<std::byte> out) {
        const std::size_t first = static_cast<std::size_t>(offset / kRecordSize);
        const std::size_t n = out.size() / kRecordSize;
        std::lock_guard lock(dataMutex_);
        if (energies_.size() < first + n || out.size() % kRecordSize != 0 || offset % kRecordSize != 0)
            throw std::runtime_error("the measurement was cleared while saving");
        for (std::size_t i = 0; i < n; ++i)
            encodeRecord(out.data() + i * kRecordSize, energies_[first + i], times_[first + i]);
    };
    static_assert(sevenzip::kInputSlice % kRecordSize == 0, "slices hold whole records");

    DoProgress(10);
    bool ok = false;
    {
        progressPhase_ = ProgressPhase::Compress;
        ProgressConnection connection([this](int percent) { DoProgress(percent); });
        std::string reason;
        std::vector<ArchiveInput> inputs(2);
        inputs[0].name = stem + ".~tmp";
        inputs[0].size = count * kRecordSize;
        inputs[0].produce = produceRecords;
        inputs[0].recordSize = kRecordSize;
        inputs[0].repetitive = energiesRepeat(count);
        inputs[1].name = stem + ".~ini";
        inputs[1].data = std::as_bytes(std::span<const char>(ini.data(), ini.size()));
        ok = FileCompression().CompressWith7Zip(target.string(), inputs, &reason);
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
