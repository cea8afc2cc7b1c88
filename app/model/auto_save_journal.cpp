/*
 * Keeps an append-only journal of a running measurement on disk and reads it back. The file is an
 * eight-byte magic followed by blocks; each block is a 16-byte little-endian header (kind, payload
 * length, first pulse index), the payload, and a CRC-32 over header and payload. Start writes the
 * magic and an information block. Append then adds a new information block when the INI text has
 * changed, plus pulse blocks for the pulses not yet journaled, tracking goodBytes_ so a failed
 * write can be cut back to the last whole block. Peek and Read share WalkBlocks, which stops at
 * the first damaged or implausible block and keeps everything before it.
 */
#include "model/auto_save_journal.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "data/energy.h"
#include "data/ini_document.h"

namespace ergolux {

namespace {

// WalkBlocks compares this byte for byte with the file's first eight bytes.
constexpr char kFileMagic[8] = {'E', 'R', 'G', 'J', 'R', 'N', 'L', '1'};
// Kind at offset 0 and payload length at 4 (32 bits each), first pulse index at 8 (64 bits), all
// little-endian; 4 checksum bytes follow each block's payload.
constexpr std::size_t kBlockHeaderBytes = 16;
// An information block is a few hundred bytes; anything far larger is damage.
constexpr std::uint32_t kMaxInformationBytes = 1u << 20;
// Pulses converted into file records per write.
constexpr std::size_t kChunkPulses = 1u << 16;

// Little-endian whatever the host: PutU32 of 0x01020304 stores 04 03 02 01, and GetU32 reads it
// back by shifting in from the last byte down.
void PutU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutU64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t GetU32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t GetU64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The information as INI text; Append compares these texts to decide whether a new information
// block is needed.
std::string InformationText(const TEnergy& m) {
    IniDocument ini;
    m.Information().SaveToIni(&ini);
    return ini.ToText();
}

// Reads errno itself, so it must be called before anything else can change errno.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Reads exactly n bytes; false at the end of the file or on an error.
bool ReadAll(int fd, void* data, std::size_t n) {
    // Short reads are continued and EINTR is retried; a read of 0 bytes is the end of the file, so
    // a file that ends inside a block returns false.
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Closes the descriptor on every return path of WalkBlocks; a negative descriptor is left alone.
class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

// Walks the whole blocks of a journal; onBlock(kind, first, payload) for each, false to stop.
// Pulse payloads are handed over in slices (first moves along); an information payload whole.
// False when the file is no journal.
template <typename OnBlock>
bool WalkBlocks(const std::string& path, std::string& errorText, bool withPulses, OnBlock onBlock,
                const std::function<void(int)>& progress) {
    // With withPulses false, pulse payloads are skipped by seeking (for Peek); with true, they are
    // read and checked (for Read).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorText = SystemError(path);
        return false;
    }
    FileCloser closer(fd);
    struct stat st {};
    ::fstat(fd, &st);
    // At least 1, so the progress percentage below never divides by zero for an empty file.
    const auto fileBytes = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 1));
    char magic[8];
    if (!ReadAll(fd, magic, sizeof magic) || std::memcmp(magic, kFileMagic, sizeof magic) != 0) {
        errorText = path + ": not an automatic save journal";
        return false;
    }
    std::uint64_t offset = sizeof magic;
    std::vector<unsigned char> payload;
    int lastPercent = -1;
    for (;;) {
        unsigned char header[kBlockHeaderBytes];
        if (!ReadAll(fd, header, sizeof header)) break;
        const std::uint32_t kind = GetU32(header), bytes = GetU32(header + 4);
        const std::uint64_t first = GetU64(header + 8);
        // A pulse block must hold a whole number of records and no more than kMaxPulsesPerBlock.
        // Both tests run before the payload buffer is resized, so a damaged length cannot ask for
        // a huge allocation.
        const bool pulses = kind == 'P' && bytes % sizeof(TEnergyDatapoint) == 0 &&
                            bytes / sizeof(TEnergyDatapoint) <= TAutoSaveJournal::kMaxPulsesPerBlock;
        // An information block larger than kMaxInformationBytes counts as damage too.
        const bool information = kind == 'I' && bytes <= kMaxInformationBytes;
        if (!pulses && !information) break;  // damage: nothing after it can be trusted
        if (pulses && !withPulses) {
            // Only the length is needed: the checksum is not checked, the count may be too high
            // by the last block's pulses when that one is damaged.
            if (offset + kBlockHeaderBytes + bytes + 4 > static_cast<std::uint64_t>(st.st_size)) break;
            if (::lseek(fd, static_cast<off_t>(bytes) + 4, SEEK_CUR) < 0) break;
            offset += kBlockHeaderBytes + bytes + 4;
            // The callback gets no payload here, only the byte count, from which Peek counts the
            // pulses.
            if (!onBlock(kind, first, nullptr, bytes)) break;
            continue;
        }
        payload.resize(bytes);
        unsigned char crcBytes[4];
        if (!ReadAll(fd, payload.data(), bytes) || !ReadAll(fd, crcBytes, 4)) break;
        std::uint32_t crc = lzma_crc32(header, sizeof header, 0);
        crc = lzma_crc32(payload.data(), payload.size(), crc);
        // A checksum mismatch ends the walk like any other damage; the blocks before it have
        // already been delivered.
        if (crc != GetU32(crcBytes)) break;
        offset += kBlockHeaderBytes + bytes + 4;
        if (!onBlock(kind, first, payload.data(), bytes)) break;
        // Progress is the share of the file consumed so far, reported only when the whole
        // percentage changes.
        const int percent = static_cast<int>(std::min<std::uint64_t>(100, offset * 100 / fileBytes));
        if (progress && percent != lastPercent) progress(lastPercent = percent);
    }
    // Reaching damage or the end of the file is still success: true means only that the file is a
    // journal.
    return true;
}

}  // namespace

TAutoSaveJournal::~TAutoSaveJournal() { Close(); }

// fd_ is -1 afterwards, so a second Close does nothing and Append knows it must start anew.
void TAutoSaveJournal::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TAutoSaveJournal::writeAll(const void* data, std::size_t bytes, std::string& errorText) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno; EIO gives the message a reason.
            if (n == 0) errno = EIO;
            errorText = SystemError(path_);
            return false;
        }
        p += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// Truncates the file to goodBytes_, the end of the last whole block, and moves the write position
// there, so a half-written block never stays in front of later ones. errno is restored so the
// caller's text keeps describing the first failure; a failure here is appended to that text.
bool TAutoSaveJournal::cutBack(std::string& errorText) {
    const int saved = errno;
    if (::ftruncate(fd_, static_cast<off_t>(goodBytes_)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(goodBytes_), SEEK_SET) < 0) {
        errorText += "; " + SystemError("cannot cut back " + path_);
        errno = saved;
        return false;
    }
    errno = saved;
    return true;
}

bool TAutoSaveJournal::writeBlock(char kind, std::uint64_t first, const void* payload, std::size_t bytes,
                                  std::string& errorText) {
    unsigned char header[kBlockHeaderBytes];
    // The checksum covers the header too, so a damaged length or index is caught as well as
    // damaged data.
    PutU32(header, static_cast<std::uint32_t>(kind));
    PutU32(header + 4, static_cast<std::uint32_t>(bytes));
    PutU64(header + 8, first);
    std::uint32_t crc = lzma_crc32(header, sizeof header, 0);
    crc = lzma_crc32(static_cast<const unsigned char*>(payload), bytes, crc);
    unsigned char crcBytes[4];
    PutU32(crcBytes, crc);
    return writeAll(header, sizeof header, errorText) && writeAll(payload, bytes, errorText) &&
           writeAll(crcBytes, 4, errorText);
}

std::string TAutoSaveJournal::Information(const TEnergy& measurement) { return InformationText(measurement); }

bool TAutoSaveJournal::Start(const std::string& path, const TEnergy& measurement, std::string& errorText) {
    return start(path, InformationText(measurement), errorText);
}

// The counters are reset before the open, so after a failure journaled_ and goodBytes_ describe an
// empty journal and fd_ is -1.
bool TAutoSaveJournal::start(const std::string& path, const std::string& information, std::string& errorText) {
    Close();
    path_ = path;
    journaled_ = 0;
    goodBytes_ = 0;
    information_.clear();
    // O_TRUNC starts every journal empty; mode 0600 makes a new file readable and writable by its
    // owner only.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        errorText = SystemError(path);
        return false;
    }
    information_ = information;
    if (!writeAll(kFileMagic, sizeof kFileMagic, errorText) ||
        !writeBlock('I', 0, information_.data(), information_.size(), errorText) || ::fdatasync(fd_) != 0) {
        // A failing fdatasync leaves errorText empty, so here the reason is taken from errno.
        if (errorText.empty()) errorText = SystemError(path);
        Close();
        return false;
    }
    // The journal's good part now ends after the first information block: 8 magic bytes, a 16-byte
    // header, the text and a 4-byte checksum.
    goodBytes_ = sizeof kFileMagic + kBlockHeaderBytes + information_.size() + 4;
    return true;
}

bool TAutoSaveJournal::Append(const TEnergy& measurement, const std::string& information, std::string& errorText,
                              const std::function<void(int percent)>& progress) {
    // Reset first, so a failed call reports no bytes written.
    lastAppendBytes_ = 0;
    if (fd_ < 0 || measurement.Count() < journaled_) {
        // Emptied since (a memory-shortage save), or never started: a journal of its own.
        if (!start(path_, information, errorText)) return false;
    }
    const std::uint64_t before = goodBytes_;
    // A changed information text is appended as another block; Read loads every information block
    // in turn, so the last one wins.
    if (information != information_) {
        if (!writeBlock('I', 0, information.data(), information.size(), errorText)) {
            cutBack(errorText);
            return false;
        }
        information_ = information;
        goodBytes_ += kBlockHeaderBytes + information.size() + 4;
    }
    const auto count = static_cast<std::size_t>(measurement.Count());
    const auto from = static_cast<std::size_t>(journaled_);
    std::vector<TEnergyDatapoint> records;
    for (auto first = static_cast<std::size_t>(journaled_); first < count;) {
        // The pulses from journaled_ onward are split into blocks of up to kMaxPulsesPerBlock; a
        // block's length is known before its data is copied, so the header goes out first.
        const std::size_t n = std::min<std::size_t>(count - first, kMaxPulsesPerBlock);
        // The block is written in slices with its checksum carried along: no copy of a whole
        // block in memory.
        unsigned char header[kBlockHeaderBytes];
        PutU32(header, 'P');
        PutU32(header + 4, static_cast<std::uint32_t>(n * sizeof(TEnergyDatapoint)));
        PutU64(header + 8, first);
        std::uint32_t crc = lzma_crc32(header, sizeof header, 0);
        bool ok = writeAll(header, sizeof header, errorText);
        for (std::size_t done = 0; ok && done < n;) {
            // At most kChunkPulses records are copied and written at a time: a block of 150000
            // pulses goes out as 65536, 65536 and 18928.
            const std::size_t slice = std::min(n - done, kChunkPulses);
            records.resize(slice);
            {
                // Taken anew for each slice, under the lock: pulses appended meanwhile on the
                // appending thread may have moved the arrays.
                const auto lock = measurement.LockData();
                // The count is checked again under the lock; if it has fallen below what this
                // slice needs, the block is abandoned and the file is cut back.
                if (static_cast<std::size_t>(measurement.Count()) < first + done + slice) {
                    errorText = path_ + ": the measurement was emptied while it was being saved";
                    ok = false;
                    break;
                }
                const auto energies = measurement.Energies();
                const auto times = measurement.Times();
                for (std::size_t i = 0; i < slice; ++i)
                    records[i] = TEnergyDatapoint{energies[first + done + i], 0, times[first + done + i]};
            }
            const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
            // The checksum is carried on over each slice, so it equals a checksum taken over the
            // whole block at once.
            crc = lzma_crc32(bytes, slice * sizeof(TEnergyDatapoint), crc);
            ok = writeAll(bytes, slice * sizeof(TEnergyDatapoint), errorText);
            done += slice;
        }
        unsigned char crcBytes[4];
        PutU32(crcBytes, crc);
        if (!ok || !writeAll(crcBytes, 4, errorText)) {
            cutBack(errorText);
            return false;
        }
        // The counters advance only after a block's checksum has been written, so journaled_ and
        // goodBytes_ always end at a whole block.
        goodBytes_ += kBlockHeaderBytes + n * sizeof(TEnergyDatapoint) + 4;
        journaled_ = static_cast<std::int64_t>(first + n);
        first += n;
        // Progress is the share of the pulses that are new in this call; inside the loop count
        // exceeds from, so there is no division by zero.
        if (progress) progress(static_cast<int>(100 * (first - from) / (count - from)));
    }
    // One fdatasync per call, and none when nothing was added.
    if (goodBytes_ != before && ::fdatasync(fd_) != 0) {
        errorText = SystemError(path_);
        return false;
    }
    // The bytes this call added, information and pulse blocks together.
    lastAppendBytes_ = goodBytes_ - before;
    return true;
}

bool TAutoSaveJournal::Peek(const std::string& path, Summary& summary, std::string& errorText) {
    // Reset first, so fields from an earlier call do not remain.
    summary = {};
    return WalkBlocks(
        path, errorText, false,
        [&](std::uint32_t kind, std::uint64_t first, const unsigned char* payload, std::size_t bytes) {
            if (kind == 'I') {
                IniDocument ini;
                ini.Parse(std::string_view(reinterpret_cast<const char*>(payload), bytes));
                // Each information block overwrites the name, so the last block's name is kept.
                summary.name = ini.ReadString(TMeasurementInformation::SectionName, "NameOfMeasurement", "");
                return true;
            }
            // Counting stops at a block that does not continue where the count stands, just as
            // Read stops.
            if (first != static_cast<std::uint64_t>(summary.pulses)) return false;
            summary.pulses += static_cast<std::int64_t>(bytes / sizeof(TEnergyDatapoint));
            return true;
        },
        {});
}

bool TAutoSaveJournal::Read(const std::string& path, TEnergy& into, std::string& errorText,
                            const std::function<void(int)>& progress) {
    // Reused across blocks, resized to each block's record count.
    std::vector<float> energies;
    std::vector<double> times;
    return WalkBlocks(
        path, errorText, true,
        [&](std::uint32_t kind, std::uint64_t first, const unsigned char* payload, std::size_t bytes) {
            if (kind == 'I') {
                IniDocument ini;
                ini.Parse(std::string_view(reinterpret_cast<const char*>(payload), bytes));
                into.Information().LoadFromIni(&ini);
                return true;
            }
            // A block that does not continue where the last one ended belongs to no series here.
            if (first != static_cast<std::uint64_t>(into.Count())) return false;
            const std::size_t n = bytes / sizeof(TEnergyDatapoint);
            energies.resize(n);
            times.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                TEnergyDatapoint r;
                // memcpy instead of a cast, because the payload bytes need not be aligned for
                // TEnergyDatapoint.
                std::memcpy(&r, payload + i * sizeof r, sizeof r);
                energies[i] = r.energy;
                times[i] = r.time;
            }
            // Each block's pulses are added in one call, after all of its records have been
            // unpacked.
            into.AddValues(energies, times);
            return true;
        },
        progress);
}

}  // namespace ergolux
