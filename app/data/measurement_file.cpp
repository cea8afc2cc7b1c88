/*
 * Reads and writes measurement files, whose data entry holds 16-byte little-endian records: a
 * float energy, four zero bytes and a double time. Reading lets the archive service stream entries
 * into MeasurementSink, which decodes records straight into a pair of pulse arrays, and then swaps
 * those arrays into the series under its data lock. Writing turns the information into ini text
 * and lets the compressor pull records slice by slice through a callback that encodes them under
 * the same lock. Around both, ProgressConnection routes the service's progress to the series.
 */
#include "data/measurement_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/energy.h"
#include "data/file_compression.h"
#include "data/ini_document.h"
#include "data/seven_zip_reader.h"
#include "data/seven_zip_writer.h"
#include "data/text_encoding.h"

namespace ergolux {

namespace fs = std::filesystem;

namespace {

// encodeRecord and decodeRecord use bytes 0 to 15, so this size must stay 16.
constexpr std::size_t kRecordSize = sizeof(TEnergyDatapoint);

// Reversing the bytes is its own inverse, so this one function serves both decoding and encoding;
// on little-endian hosts it returns v unchanged.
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
    // The match is case-insensitive: "run/DATA.~TMP" matches ".~tmp".
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Connects the archive service's progress to a series for one operation and always disconnects.
class ProgressConnection {
public:
    // Installs the handler and keeps the one it displaced; the destructor puts that one back, also
    // when the operation throws.
    explicit ProgressConnection(std::function<void(int)> handler)
        : previous_(std::exchange(FileCompression().OnProgressChange, std::move(handler))) {}
    ~ProgressConnection() { FileCompression().OnProgressChange = std::move(previous_); }
    ProgressConnection(const ProgressConnection&) = delete;
    ProgressConnection& operator=(const ProgressConnection&) = delete;

private:
    std::function<void(int)> previous_;
};

// Takes the first data entry of a measurement file straight into a pair of arrays (a record cut
// by a slice boundary waits in a small carry) and keeps the first information entry as text.
// The other entries are skipped undecoded where the archive allows.
class MeasurementSink final : public ArchiveEntrySink {
public:
    // Only the first entry of each kind is taken; returning false lets the archive skip the rest.
    // The reserve is capped at INT32_MAX records: a hint of 1,600,000 bytes reserves 100,000.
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
        // A record split across slices is finished first. After a 40-byte slice, 8 bytes wait
        // here, and the next slice's first 8 bytes complete that record.
        if (carried_ > 0) {
            const std::size_t n = std::min(bytes.size(), kRecordSize - carried_);
            std::memcpy(carry_ + carried_, bytes.data(), n);
            carried_ += n;
            bytes = bytes.subspan(n);
            // The slice was too short to complete the record, so it waits for the next one.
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
        // The series counts pulses in 32 bits, so the total must stay within INT32_MAX.
        if (records > static_cast<std::size_t>(INT32_MAX) - size)
            throw std::runtime_error("the file holds more pulses than a measurement can take");
        // Doubling the capacity keeps growth amortized when the size hint was missing or too low.
        if (size + records > energies.capacity()) reserve(std::max(size + records, 2 * energies.capacity()));
        float* e = energies.appendSpace(records);
        double* t = times.appendSpace(records);
        // Starting from the last time already decoded keeps the ascending check continuous across
        // slices, and -INFINITY lets the first record pass. A NaN time makes the comparison false.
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
    // Holds the first bytes of a record cut by a slice boundary; carried_ counts them.
    std::byte carry_[kRecordSize];
    std::size_t carried_ = 0;
};

}  // namespace

// Extraction runs with progress routed to the series. The arrays are swapped in only after it
// succeeds, so a failed read leaves the series' pulses as they were.
bool TMeasurementFile::Read(TEnergy& series, const std::string& fileName, std::string& errorText) {
    MeasurementSink sink;
    bool extracted = false;
    bool outOfMemory = false;
    std::string reason;
    {
        series.progressPhase_ = TEnergy::ProgressPhase::Decompress;
        ProgressConnection connection([&series](int percent) { series.DoProgress(percent); });
        // The data entry's 16-byte records become 12 bytes in the arrays: the entry may be four
        // thirds of the read budget.
        ExtractLimits limits;
        // A budget of 1200 MB allows a 1600 MB entry: 100 million records, which take 1200 MB as a
        // float and a double each.
        limits.maxTotalBytes = sevenzip::DefaultReadBudget() / 3 * 4;
        extracted = FileCompression().ExtractFileWith7Zip(fileName, sink, &reason, limits, &outOfMemory);
        series.progressPhase_ = TEnergy::ProgressPhase::None;
    }
    if (!extracted) {
        errorText = outOfMemory ? "not enough memory to open " + fileName : "Error opening file: " + reason;
        return false;
    }
    // An archive without a data entry reads as an empty measurement, not an error.
    if (!sink.HasData()) {
        series.Clear();
        return true;
    }
    series.DoProgress(90);
    if (sink.HasIni()) {
        IniDocument document;
        document.Parse(DecodeUtf8OrWindows1252(sink.Ini()));
        series.information_->LoadFromIni(&document);
    }
    {
        // The arrays, the ordering flag and the count change together under the lock, and the
        // count is published last with release order. The old arrays move into the sink and are
        // freed when it goes out of scope, after the lock is released.
        std::lock_guard lock(series.dataMutex_);
        series.energies_.swap(sink.energies);
        series.times_.swap(sink.times);
        series.timesAscending_ = sink.TimesAscending();
        series.count_.store(static_cast<std::int32_t>(series.energies_.size()), std::memory_order_release);
    }
    series.information_->ShotCounter = 0;
    series.DoProgress(100);
    series.information_->FileName = fileName;
    return true;
}
// Counts equal neighbours among the first pulses. For 5 pulses with 2 of their 4 neighbouring
// pairs equal, 4 >= 4 gives true; fewer than two pulses give false.
bool TMeasurementFile::energiesRepeat(const TEnergy& series, std::size_t count) {
    // Judged on the first pulses, as a recording goes on as it began; half of them repeating the
    // energy before is where the faster search for repetitive data pays off.
    constexpr std::size_t kSample = 65536;
    std::lock_guard lock(series.dataMutex_);
    const std::size_t n = std::min({count, kSample, series.energies_.size()});
    std::size_t repeats = 0;
    for (std::size_t i = 1; i < n; ++i) repeats += series.energies_[i] == series.energies_[i - 1];
    return n > 1 && 2 * repeats >= n - 1;
}
bool TMeasurementFile::Write(TEnergy& series, const std::string& fileName, std::string& errorText) {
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
    // The stem names both archive entries, and a reader matches only their extensions.
    target.replace_extension(".kiv");
    const std::string stem = target.stem().string();

    IniDocument document;
    series.information_->SaveToIni(&document);
    const std::string ini = document.ToText();

    // The records are encoded slice by slice as the compressor asks for them, under the data
    // lock, so that no copy of the series is made and another thread may keep appending
    // meanwhile; the file holds the pulses there were when the save began.
    const std::size_t count = static_cast<std::size_t>(series.Count());
    // The compressor calls this with a byte offset into the data entry: offset 32 with 48 bytes
    // asks for records 2 to 4. The lock is held for one slice at a time, so an appending thread
    // waits at most that long.
    const auto produceRecords = [&series](std::uint64_t offset, std::span<std::byte> out) {
        const std::size_t first = static_cast<std::size_t>(offset / kRecordSize);
        const std::size_t n = out.size() / kRecordSize;
        std::lock_guard lock(series.dataMutex_);
        // Arrays shorter than the requested records mean the series was cleared, and a slice not
        // aligned to records could not be encoded whole.
        if (series.energies_.size() < first + n || out.size() % kRecordSize != 0 || offset % kRecordSize != 0)
            throw std::runtime_error("the measurement was cleared while saving");
        for (std::size_t i = 0; i < n; ++i)
            encodeRecord(out.data() + i * kRecordSize, series.energies_[first + i], series.times_[first + i]);
    };
    // This keeps every full slice aligned for the check in the producer.
    static_assert(sevenzip::kInputSlice % kRecordSize == 0, "slices hold whole records");

    series.DoProgress(10);
    bool ok = false;
    {
        series.progressPhase_ = TEnergy::ProgressPhase::Compress;
        ProgressConnection connection([&series](int percent) { series.DoProgress(percent); });
        std::string reason;
        std::vector<ArchiveInput> inputs(2);
        inputs[0].name = stem + ".~tmp";
        inputs[0].size = count * kRecordSize;
        inputs[0].produce = produceRecords;
        inputs[0].recordSize = kRecordSize;
        inputs[0].repetitive = energiesRepeat(series, count);
        // Only the data entry gets the hint and the record size. The ini entry is stored from
        // ready bytes, which live in ini until compression ends.
        inputs[1].name = stem + ".~ini";
        inputs[1].data = std::as_bytes(std::span<const char>(ini.data(), ini.size()));
        ok = FileCompression().CompressWith7Zip(target.string(), inputs, &reason);
        series.progressPhase_ = TEnergy::ProgressPhase::None;
        if (!ok) errorText = reason;
    }
    if (ok) {
        series.information_->FileName = target.string();
        // A save that failed leaves the series marked modified, so that closing it still asks.
        if (static_cast<std::size_t>(series.Count()) == count) series.SetModified(false);
    }
    return ok;
}

}  // namespace ergolux
