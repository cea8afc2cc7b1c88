/*
 * Reads a 7z archive and hands the bytes of its regular entries to an ArchiveEntrySink, within a
 * byte budget. ReadArchive first checks the 32-byte signature header itself. A small, CRC-correct
 * header that ParseOwnLayout accepts is decoded with liblzma, with the decoding on a second thread
 * while this thread checks CRCs and feeds the sink. Every other archive goes through libarchive,
 * using read, seek and skip callbacks on the same descriptor. Both paths pass each entry through
 * BudgetedSink, which enforces announced sizes and the budget. Failures come back as a message,
 * and shortages of the budget or of memory also set *outOfMemory.
 */
#include "data/seven_zip_reader.h"

#include <fcntl.h>
#include <locale.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

#include "data/lib_archive.h"
#include "data/seven_zip_format.h"
#include "data/text_encoding.h"

namespace ergolux::sevenzip {
namespace {

// Small reads keep the progress fine-grained over the compressed bytes; the decoder, not the
// system calls, dominates the time.
constexpr std::size_t kReadChunk = 64 * 1024;
// Decoded bytes are handed over in slices that stay in the processor's cache on their way from
// the decoder to the sink.
constexpr std::size_t kDecodeSlice = 128 * 1024;
// With four slices of 128 KiB, at most 512 KiB of decoded bytes are queued or being handed on at
// one time, and the decoder can run ahead of the sink by that much.
constexpr std::size_t kDecodeSlicesInFlight = 4;
// No measurement compresses better than this, so a sink never reserves more than this multiple
// of the packed bytes, whatever size the archive announces.
constexpr std::uint64_t kMostPlausibleRatio = 256;
// The header of an archive this system writes is a few hundred bytes; a larger one goes the
// general way.
constexpr std::uint64_t kLargestOwnHeader = 1 << 20;

// Only called once TLibArchive::Get() has succeeded.
const TLibArchive& Lib() { return *TLibArchive::Get(); }

// Closes the descriptor when the scope ends, so every early return in ReadArchive releases it; a
// negative descriptor is left alone.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Deleter for the unique_ptr holding a libarchive reader; it frees the reader through the loaded
// library.
struct ArchiveFree {
    void operator()(archive* a) const { Lib().read_free(a); }
};

// The source libarchive reads from: the archive file itself, in chunks, with seeking.
struct Source {
    // Each field is shared with the libarchive callbacks through the callback data pointer.
    int fd = -1;
    std::uint64_t size = 0;
    // Counts only bytes returned by read, not seeks, and serves as the progress of the libarchive
    // path.
    std::uint64_t bytesRead = 0;
    // Reused on every read, so a block handed to libarchive is valid only until the next callback.
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kReadChunk);
};

// Retries on EINTR. At end of file it returns 0, which libarchive takes as the end of input. On a
// read error it records errno in the archive and returns -1.
la_ssize_t ReadCallback(archive* a, void* data, const void** block) {
    auto* src = static_cast<Source*>(data);
    for (;;) {
        const ssize_t n = ::read(src->fd, src->buffer.data(), src->buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Lib().set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        src->bytesRead += static_cast<std::uint64_t>(n);
        *block = src->buffer.data();
        return n;
    }
}

la_int64_t SeekCallback(archive* a, void* data, la_int64_t offset, int whence) {
    auto* src = static_cast<Source*>(data);
    const off_t pos = ::lseek(src->fd, offset, whence);
    if (pos < 0) {
        Lib().set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
    }
    return pos;
}

// Skips forward no further than the end of the file and returns the distance actually moved. At
// offset 900 of a 1000-byte file, a request for 500 moves 100 and returns 100.
la_int64_t SkipCallback(archive* a, void* data, la_int64_t request) {
    auto* src = static_cast<Source*>(data);
    const off_t here = ::lseek(src->fd, 0, SEEK_CUR);
    // Returning 0 makes libarchive read instead of skipping.
    if (here < 0) return 0;  // libarchive then reads instead of skipping
    const la_int64_t room = std::max<la_int64_t>(0, static_cast<la_int64_t>(src->size) - here);
    const la_int64_t step = std::min(request, room);
    if (::lseek(src->fd, step, SEEK_CUR) < 0) {
        Lib().set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
    }
    return step;
}

// 7z stores names in UTF-16; libarchive hands them out in the calling thread's locale and drops
// those it cannot convert. A UTF-8 locale for this thread, for the length of one read, keeps every
// name whatever locale the process runs in.
class ScopedUtf8Locale {
public:
    // If the locale cannot be created, utf8_ stays null and the thread keeps its current locale,
    // so names libarchive cannot convert may still be dropped.
    ScopedUtf8Locale() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;
    ~ScopedUtf8Locale() {
        if (utf8_) {
            ::uselocale(previous_);
            ::freelocale(utf8_);
        }
    }

private:
    locale_t utf8_;
    // uselocale hands back the thread's previous locale, which the destructor restores before
    // freeing the UTF-8 one.
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

// Messages name the archive without its folder: "dir/a.7z" becomes "a.7z".
std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Appends libarchive's last error text, or "unknown error" when there is none.
std::string Damaged(const std::string& file, archive* a) {
    const char* why = Lib().error_string(a);
    return file + ": the archive is damaged or uses an unsupported method (" + (why ? why : "unknown error") + ")";
}

// Little-endian: bytes {0x34, 0x12} with bytes = 2 give 0x1234.
std::uint64_t ReadLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Fails on an error or on end of file before size bytes arrive. pread leaves the descriptor's
// offset alone, so the decoder thread can read at its own positions.
bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Where the header behind the packed streams lies, from the signature header.
struct SignatureHeader {
    std::uint64_t nextHeaderOffset = 0;  // from the end of the signature header
    std::uint64_t nextHeaderSize = 0;
    std::uint32_t nextHeaderCrc = 0;
};

// Checks the signature header ourselves: it gives clearer reasons than the library for the
// commonest faults (not an archive at all, a file cut short) before anything is decoded.
std::string CheckSignatureHeader(int fd, std::uint64_t fileSize, const std::string& file, SignatureHeader& out) {
    // Reads up to 32 bytes at offset 0; a shorter file stops at the first zero-length read.
    unsigned char s[32];
    ssize_t got = 0;
    while (got < 32) {
        const ssize_t n = ::pread(fd, s + got, 32 - got, got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return file + ": " + std::strerror(errno);
        if (n == 0) break;
        got += n;
    }
    static const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    // The signature is tested before the length, so a 3-byte file counts as not an archive rather
    // than as truncated.
    if (got < 6 || std::memcmp(s, kSignature, 6) != 0) return file + ": not a 7z archive";
    if (got < 32) return file + ": the archive is truncated";
    if (s[6] != 0) return file + ": unsupported 7z format version";
    // The stored CRC covers the 20 bytes that follow it, which hold the next header's position,
    // size and CRC.
    if (lzma_crc32(s + 12, 20, 0) != ReadLe(s + 8, 4)) return file + ": the archive header is damaged";
    out.nextHeaderOffset = ReadLe(s + 12, 8);
    out.nextHeaderSize = ReadLe(s + 20, 8);
    out.nextHeaderCrc = static_cast<std::uint32_t>(ReadLe(s + 28, 4));
    // Each field is bounded by the file size before they are added, so the sum cannot overflow.
    // With a 1000-byte file, offset 900 and size 100 give 1032 and count as truncated.
    if (out.nextHeaderOffset > fileSize || out.nextHeaderSize > fileSize ||
        32 + out.nextHeaderOffset + out.nextHeaderSize > fileSize)
        return file + ": the archive is truncated";
    return {};
}

// The budget exhausted: a failure for want of memory.
struct BudgetExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The sink behind the byte budget: counts what it is handed and refuses what goes beyond.
class BudgetedSink {
public:
    BudgetedSink(ArchiveEntrySink& sink, std::uint64_t budget, std::string file)
        : sink_(sink), budget_(budget), file_(std::move(file)) {}

    // Starts an entry; throws BudgetExceeded when its announced size alone is beyond what is left.
    void Begin(const std::string& name, std::optional<std::uint64_t> announced, std::uint64_t packedBytes) {
        name_ = name;
        entryBytes_ = 0;
        announced_ = announced;
        // taken_ never exceeds budget_, so this cannot wrap.
        const std::uint64_t left = budget_ - taken_;
        if (announced && *announced > left)
            throw BudgetExceeded(file_ + ": entry " + name + " holds " + std::to_string(*announced) +
                                 " bytes, more than the " + std::to_string(left) + " bytes left for reading");
        // Caps the reserve at 256 times the packed bytes, and never above what is left; the
        // division avoids overflow. With 1 GiB left and 1 MiB packed, the cap is 256 MiB.
        const std::uint64_t plausible =
            packedBytes > left / kMostPlausibleRatio ? left : packedBytes * kMostPlausibleRatio;
        // An entry without an announced size reserves nothing. The sink's answer decides whether
        // its bytes are handed on at all.
        taking_ = sink_.BeginEntry(name, std::min(announced.value_or(0), plausible));
    }
    bool Taking() const { return taking_; }
    // Hands bytes on; throws BudgetExceeded, or whatever the sink throws.
    void Append(const void* data, std::size_t n) {
        // entryBytes_ never passes the announced size, so the subtraction cannot wrap. The
        // announced size is checked before the budget, and bytes of skipped entries still count
        // toward it.
        if (announced_ && n > *announced_ - entryBytes_)
            throw std::runtime_error(file_ + ": entry " + name_ +
                                     " holds more than it announced; the archive is damaged");
        entryBytes_ += n;
        if (!taking_) return;
        // Only entries the sink takes use up the budget.
        if (n > budget_ - taken_)
            throw BudgetExceeded(file_ + ": entry " + name_ + " is larger than the memory allowed for reading");
        taken_ += n;
        sink_.Append({static_cast<const std::byte*>(data), n});
    }
    // Ends an entry; a reason when the entry taken held less than it announced.
    std::string End() {
        // A short entry is reported only when the sink took it. In that case EndEntry is not
        // called.
        if (taking_ && announced_ && entryBytes_ != *announced_)
            return file_ + ": entry " + name_ + " is shorter than announced; the archive is damaged";
        if (taking_) sink_.EndEntry();
        taking_ = false;
        return {};
    }

private:
    ArchiveEntrySink& sink_;
    std::uint64_t budget_;
    std::string file_;
    std::uint64_t taken_ = 0;
    std::string name_;
    std::uint64_t entryBytes_ = 0;
    std::optional<std::uint64_t> announced_;
    bool taking_ = false;
};

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// --- the layout this system writes ---------------------------------------------------------

struct OwnFolder {
    // An absolute file position; the first folder starts at 32, right after the signature header.
    std::uint64_t packOffset = 0;  // in the file
    std::uint64_t packSize = 0;
    std::uint64_t unpackSize = 0;
    std::uint32_t crc = 0;
    std::uint8_t properties[5] = {};
};

struct OwnFile {
    std::string name;
    // The index into OwnLayout::folders for a file that has data.
    std::optional<std::size_t> folder;  // none: an empty file
};

struct OwnLayout {
    std::vector<OwnFolder> folders;
    std::vector<OwnFile> files;
};

// Reads the header's bytes; any read past the end only clears ok.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    bool ok = true;

    // At the end it returns 0 and clears ok, so callers may test ok once after a group of reads.
    std::uint8_t Byte() {
        if (p_ == end_) {
            ok = false;
            return 0;
        }
        return *p_++;
    }
    // Once ok is false it stays false, and Byte is not called again.
    bool Expect(std::uint8_t b) { return ok = ok && Byte() == b; }
    // The leading 1 bits of the first byte give the number of extra little-endian bytes, and its
    // remaining low bits supply the top. For example, 0x85 followed by 0x34 reads one extra byte,
    // 0x34, then adds (0x85 & 0x3F) << 8, giving 0x534. A first byte of 0xFF takes all eight extra
    // bytes.
    std::uint64_t Number() {
        const std::uint8_t first = Byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
            value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    std::uint32_t UInt32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // A span into the same bytes, with no copy. Asking for too much clears ok and moves to the
    // end, so every later read fails as well.
    std::span<const std::uint8_t> Take(std::uint64_t n) {
        if (n > static_cast<std::uint64_t>(end_ - p_)) {
            ok = false;
            p_ = end_;
            return {};
        }
        const std::span<const std::uint8_t> out(p_, static_cast<std::size_t>(n));
        p_ += n;
        return out;
    }
    bool AtEnd() const { return p_ == end_; }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// The header as this system's writer lays it out, or nothing when it is any other: one LZMA
// coder per folder, one file per folder, a CRC for each, names in the header, no encoded header.
std::optional<OwnLayout> ParseOwnLayout(std::span<const std::uint8_t> header, std::uint64_t packedBytes,
                                        std::uint64_t maxEntries) {
    // Any difference from the fixed layout yields nullopt, and the caller then falls back to
    // libarchive. A rejection here is therefore never an error.
    HeaderReader r(header);
    OwnLayout layout;
    if (!r.Expect(kHeader)) return std::nullopt;
    std::uint8_t id = r.Byte();
    if (id == kMainStreamsInfo) {
        // The packed streams must begin right after the signature header.
        if (!r.Expect(kPackInfo) || r.Number() != 0) return std::nullopt;
        const std::uint64_t count = r.Number();
        // Checked against maxEntries before resize, so a huge count cannot make this allocate.
        if (!r.ok || count == 0 || count > maxEntries || !r.Expect(kSize)) return std::nullopt;
        layout.folders.resize(static_cast<std::size_t>(count));
        std::uint64_t offset = 32;
        for (OwnFolder& f : layout.folders) {
            f.packSize = r.Number();
            if (f.packSize > packedBytes) return std::nullopt;
            f.packOffset = offset;
            offset += f.packSize;
        }
        // packedBytes is the distance from the signature header to the header, so the pack sizes
        // must fill it exactly.
        if (!r.Expect(kEnd) || offset - 32 != packedBytes) return std::nullopt;
        // There must be exactly one folder per pack stream.
        if (!r.Expect(kUnpackInfo) || !r.Expect(kFolder) || r.Number() != count || !r.Expect(0)) return std::nullopt;
        for (OwnFolder& f : layout.folders) {
            // Each folder must hold one coder whose id bytes match exactly, followed by five
            // property bytes.
            if (r.Number() != 1 || !r.Expect(0x23) || !r.Expect(0x03) || !r.Expect(0x01) || !r.Expect(0x01) ||
                r.Number() != 5)
                return std::nullopt;
            const auto props = r.Take(5);
            if (!r.ok) return std::nullopt;
            std::copy(props.begin(), props.end(), f.properties);
        }
        if (!r.Expect(kCodersUnpackSize)) return std::nullopt;
        for (OwnFolder& f : layout.folders) f.unpackSize = r.Number();
        // A CRC must follow for every folder, and they are read in folder order.
        if (!r.Expect(kEnd) || !r.Expect(kSubStreamsInfo) || !r.Expect(kCrc) || !r.Expect(1)) return std::nullopt;
        for (OwnFolder& f : layout.folders) f.crc = r.UInt32();
        if (!r.Expect(kEnd) || !r.Expect(kEnd)) return std::nullopt;
        id = r.Byte();
    } else if (packedBytes != 0) {
        return std::nullopt;
    }
    if (id != kFilesInfo) return std::nullopt;
    const std::uint64_t fileCount = r.Number();
    if (!r.ok || fileCount > maxEntries) return std::nullopt;
    layout.files.resize(static_cast<std::size_t>(fileCount));
    std::vector<bool> empty(layout.files.size(), false);
    bool named = false;
    for (;;) {
        const std::uint8_t property = r.Byte();
        if (!r.ok) return std::nullopt;
        if (property == kEnd) break;
        // Each property carries its length, so a property that is not examined is skipped whole by
        // reading it into its own reader.
        HeaderReader content(r.Take(r.Number()));
        if (!r.ok) return std::nullopt;
        if (property == kEmptyStream) {
            // The flags run most significant bit first: bit 0x80 >> k marks file i + k as empty.
            // With three files, a byte of 0x40 marks file 1. Missing bytes read as 0 and clear
            // content.ok.
            for (std::size_t i = 0; i < empty.size(); i += 8) {
                const std::uint8_t bits = content.Byte();
                for (std::size_t k = 0; k < 8 && i + k < empty.size(); ++k) empty[i + k] = (bits & (0x80 >> k)) != 0;
            }
        } else if (property == kName) {
            if (!content.Expect(0)) return std::nullopt;
            for (OwnFile& f : layout.files) {
                std::u16string name;
                for (;;) {
                    // Each name is a run of little-endian UTF-16 units ending at a zero unit; a
                    // name cut off without its terminator rejects the layout.
                    const auto low = content.Byte();
                    const auto unit = static_cast<char16_t>(low | (content.Byte() << 8));
                    if (!content.ok) return std::nullopt;
                    if (unit == 0) break;
                    name.push_back(unit);
                }
                f.name = Utf16ToUtf8(name);
            }
            named = true;
        }
        // Times, attributes and the other properties carry nothing a measurement needs.
        if (!content.ok) return std::nullopt;
    }
    // Names are required, and after the closing kEnd nothing may follow.
    if (!named || !r.Expect(kEnd) || !r.AtEnd()) return std::nullopt;
    // Files with data take folders in order. Files {a, empty b, c} give a folder 0 and c folder 1,
    // so exactly two folders must exist.
    std::size_t next = 0;
    for (std::size_t i = 0; i < layout.files.size(); ++i)
        if (!empty[i]) layout.files[i].folder = next++;
    if (next != layout.folders.size()) return std::nullopt;
    return layout;
}

// Ends the liblzma stream before deleting the object that holds it.
struct LzmaStreamEnd {
    void operator()(lzma_stream* s) const {
        lzma_end(s);
        delete s;
    }
};

// Decodes one LZMA folder of the fixed layout into the sink, checking its CRC.
std::string DecodeOwnFolder(int fd, const OwnFolder& folder, const std::string& entry, const std::string& file,
                            BudgetedSink& out, const std::function<void(std::uint64_t)>& onPackedDone) {
    // One byte packs lc, lp and pb, so it must be below 225. For example, 93 gives lc 3, lp 0 and
    // pb 2.
    const std::uint8_t d = folder.properties[0];
    if (d >= 9 * 5 * 5) return file + ": entry " + entry + " uses unsupported LZMA properties";
    lzma_options_lzma options{};
    // The preset only fills in defaults; a true result means the encoder presets are unavailable.
    if (lzma_lzma_preset(&options, 0)) return file + ": the LZMA decoder is not available";
    options.lc = d % 9;
    options.lp = (d / 9) % 5;
    options.pb = d / 45;
    // The decoder allocates its dictionary at once: never more than the entry can reference.
    const auto dictionary = static_cast<std::uint32_t>(ReadLe(folder.properties + 1, 4));
    // The dictionary is clamped between LZMA_DICT_SIZE_MIN and the entry's size. A 64 MiB
    // dictionary for a 1 MiB entry allocates 1 MiB.
    options.dict_size = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(dictionary, folder.unpackSize)));
    // An end marker after the announced size is valid 7z (other writers, Python's lzma among
    // them, always write one); without this flag liblzma would call such data damaged.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The decoder is given the uncompressed size in two 32-bit halves, so it stops there.
    options.ext_size_low = static_cast<std::uint32_t>(folder.unpackSize);
    options.ext_size_high = static_cast<std::uint32_t>(folder.unpackSize >> 32);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The deleter frees the stream on every return, including the throw just below.
    std::unique_ptr<lzma_stream, LzmaStreamEnd> stream(new lzma_stream(LZMA_STREAM_INIT));
    lzma_stream& s = *stream;
    const lzma_ret started = lzma_raw_decoder(&s, filters);
    // A memory failure becomes bad_alloc, which ReadArchive turns into a memory shortage.
    if (started == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (started != LZMA_OK) return file + ": entry " + entry + " uses unsupported LZMA properties";

    // The decoder runs on a thread of its own and fills slices while this thread checks and hands
    // on the ones before: the checksum, the sink's work and the first touch of its memory then
    // cost no time beside the decoding on a machine with a second core.
    struct Slice {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kDecodeSlice);
        std::size_t size = 0;
        // Used by the consumer to report progress.
        std::uint64_t packedDone = 0;  // file position the packed input had reached
    };
    std::vector<Slice> slices(kDecodeSlicesInFlight);
    std::mutex mutex;
    std::condition_variable changed;
    // Slices move between the two queues under mutex. A slice in neither queue belongs to the
    // thread that took it.
    std::deque<Slice*> empty, full;
    for (Slice& slice : slices) empty.push_back(&slice);
    bool decoderDone = false;  // after its last slice is full
    bool stop = false;         // the consumer gave up
    std::string fault;
    // Exceptions other than runtime_error, such as bad_alloc, are carried here and rethrown on
    // this thread after the join.
    std::exception_ptr decoderError;

    const auto decode = [&] {
        try {
            std::vector<std::uint8_t> in(kReadChunk);
            std::uint64_t packedLeft = folder.packSize;
            std::uint64_t position = folder.packOffset;
            lzma_ret ret = LZMA_OK;
            while (ret != LZMA_STREAM_END) {
                Slice* slice = nullptr;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || !empty.empty(); });
                    // When stop is set, the decoder leaves without publishing anything further.
                    if (stop) return;
                    slice = empty.front();
                    empty.pop_front();
                }
                s.next_out = slice->bytes.data();
                s.avail_out = slice->bytes.size();
                while (s.avail_out > 0 && ret != LZMA_STREAM_END) {
                    // Input is refilled only after the decoder has used all of it, and it is read
                    // at the decoder's own position.
                    if (s.avail_in == 0 && packedLeft > 0) {
                        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(packedLeft, in.size()));
                        if (!ReadAt(fd, in.data(), n, position)) throw std::runtime_error("the archive is truncated");
                        position += n;
                        packedLeft -= n;
                        s.next_in = in.data();
                        s.avail_in = n;
                    }
                    // LZMA_FINISH is passed once every packed byte has been supplied. A stream
                    // that does not end then gives LZMA_BUF_ERROR, reported as "it ends early".
                    ret = lzma_code(&s, packedLeft == 0 ? LZMA_FINISH : LZMA_RUN);
                    if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
                    if (ret != LZMA_OK && ret != LZMA_STREAM_END)
                        throw std::runtime_error(std::string("the data of entry ") + entry + " is damaged (" +
                                                 (ret == LZMA_BUF_ERROR ? "it ends early" : "undecodable") + ")");
                }
                // The last slice may be only partly filled.
                slice->size = slice->bytes.size() - s.avail_out;
                slice->packedDone = position;
                std::lock_guard lock(mutex);
                full.push_back(slice);
                // decoderDone is set under the same lock as the last slice is queued, so the
                // consumer never sees the end before the data.
                decoderDone = ret == LZMA_STREAM_END;
                changed.notify_all();
            }
        } catch (const std::runtime_error& e) {
            std::lock_guard lock(mutex);
            // Truncation and damage become a message for the caller rather than an exception.
            fault = file + ": " + e.what();
            decoderDone = true;
            changed.notify_all();
        } catch (...) {
            std::lock_guard lock(mutex);
            decoderError = std::current_exception();
            decoderDone = true;
            changed.notify_all();
        }
    };

    // Accumulated over the slices in the order they were decoded.
    std::uint32_t crc = 0;
    {
        // The jthread is declared before stopOnExit, so stopOnExit is destroyed first. Stop is set
        // before the join, and without it a decoder waiting for an empty slice would block the
        // join forever.
        std::jthread decoder(decode);
        // Whatever ends this scope (the sink throwing included) stops and joins the decoder first.
        struct StopDecoder {
            std::mutex& mutex;
            std::condition_variable& changed;
            bool& stop;
            ~StopDecoder() {
                std::lock_guard lock(mutex);
                stop = true;
                changed.notify_all();
            }
        } stopOnExit{mutex, changed, stop};
        for (;;) {
            Slice* slice = nullptr;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !full.empty() || decoderDone; });
                // The loop ends only when the queue is empty, so slices queued before decoderDone
                // are still consumed.
                if (full.empty()) break;
                slice = full.front();
                full.pop_front();
            }
            // The CRC and the sink's work run outside the lock while the decoder fills other
            // slices.
            crc = lzma_crc32(slice->bytes.data(), slice->size, crc);
            // This may throw BudgetExceeded or whatever the sink throws; leaving the scope then
            // stops and joins the decoder.
            out.Append(slice->bytes.data(), slice->size);
            onPackedDone(slice->packedDone);
            std::lock_guard lock(mutex);
            empty.push_back(slice);
            changed.notify_all();
        }
    }
    // Both fields are read only after the decoder thread has been joined.
    if (decoderError) std::rethrow_exception(decoderError);
    if (!fault.empty()) return fault;
    // The checksum can only be compared after every byte has reached the sink, so a mismatch is
    // reported after the data was handed on.
    if (crc != folder.crc) return file + ": the data of entry " + entry + " is damaged (checksum mismatch)";
    return {};
}

// Goes through the files in header order. Progress is the packed position reached, out of the
// whole file size.
std::string ReadOwnLayout(int fd, const OwnLayout& layout, const std::string& file, BudgetedSink& out,
                          std::uint64_t fileSize, const Progress& onBytesDone) {
    const auto onPackedDone = [&](std::uint64_t position) {
        if (onBytesDone) onBytesDone(position, fileSize);
    };
    for (const OwnFile& f : layout.files) {
        const OwnFolder* folder = f.folder ? &layout.folders[*f.folder] : nullptr;
        // An empty file announces 0 bytes and has its folder neither read nor decoded.
        out.Begin(f.name, folder ? folder->unpackSize : 0, folder ? folder->packSize : 0);
        // A folder the sink declines is never read: positions are absolute, so nothing needs
        // skipping.
        if (folder != nullptr && out.Taking()) {
            if (std::string fault = DecodeOwnFolder(fd, *folder, f.name, file, out, onPackedDone); !fault.empty())
                return fault;
        }
        if (std::string fault = out.End(); !fault.empty()) return fault;
    }
    return {};
}

// --- every other archive: libarchive ---------------------------------------------------------

std::string ReadThroughLibarchive(Source& src, const std::string& path, const std::string& file, BudgetedSink& out,
                                  const ExtractLimits& limits, const Progress& onBytesDone, bool& outOfMemory) {
    // libarchive is loaded on first use; if it cannot be loaded, only this path fails.
    if (TLibArchive::Get() == nullptr)
        return file + ": this archive layout needs libarchive, which cannot be loaded (" + TLibArchive::LoadError() +
               ")";
    const ScopedUtf8Locale utf8;
    std::unique_ptr<archive, ArchiveFree> a(Lib().read_new());
    if (!a) {
        // A failure to create the reader is treated as a memory shortage.
        outOfMemory = true;
        return "not enough memory to open " + path;
    }
    Lib().read_support_format_7zip(a.get());
    Lib().read_set_read_callback(a.get(), ReadCallback);
    Lib().read_set_seek_callback(a.get(), SeekCallback);
    Lib().read_set_skip_callback(a.get(), SkipCallback);
    Lib().read_set_callback_data(a.get(), &src);
    // From here on, errors are reported with libarchive's own reason.
    if (Lib().read_open1(a.get()) != ARCHIVE_OK) return Damaged(file, a.get());

    std::uint64_t entryCount = 0;
    for (;;) {
        archive_entry* e = nullptr;
        const int r = Lib().read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // ARCHIVE_WARN is accepted; anything worse means the archive is damaged.
        if (r < ARCHIVE_WARN) return Damaged(file, a.get());
        // Every header counts toward the limit, directories and other non-regular entries
        // included.
        if (++entryCount > limits.maxEntries)
            return file + ": the archive holds more than " + std::to_string(limits.maxEntries) + " entries";
        if (Lib().entry_filetype(e) != AE_IFREG) continue;

        const char* utf8Name = Lib().entry_pathname_utf8(e);
        // The UTF-8 name is preferred, then the raw name, then an empty name.
        const char* raw = utf8Name ? utf8Name : Lib().entry_pathname(e);
        const std::string name = raw ? raw : "";
        std::optional<std::uint64_t> announced;
        if (Lib().entry_size_is_set(e))
            announced = static_cast<std::uint64_t>(std::max<la_int64_t>(0, Lib().entry_size(e)));
        // No packed size per entry is at hand, so the whole archive size bounds the reserve
        // estimate.
        out.Begin(name, announced, src.size);
        if (!out.Taking()) {
            if (Lib().read_data_skip(a.get()) != ARCHIVE_OK) return Damaged(file, a.get());
            out.End();
            continue;
        }
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int got = Lib().read_data_block(a.get(), &block, &size, &offset);
            if (got == ARCHIVE_EOF) break;
            // A warning here is a failed checksum, with the entry's last bytes.
            if (got != ARCHIVE_OK) return Damaged(file, a.get());
            out.Append(block, size);
            // bytesRead may run ahead of the file size through reads near the end, so it is
            // capped.
            if (onBytesDone) onBytesDone(std::min(src.bytesRead, src.size), src.size);
        }
        if (std::string fault = out.End(); !fault.empty()) return fault;
    }
    return {};
}

}  // namespace

std::uint64_t DefaultReadBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When the system gives no figures, the budget is 1 GiB.
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
    // Half the physical memory: 4194304 pages of 4096 bytes (16 GiB) give 8 GiB.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

// An empty string means every entry was read.
std::string ReadArchive(const std::string& path, ArchiveEntrySink& sink, const ExtractLimits& limits,
                        const Progress& onBytesDone, bool* outOfMemory) {
    bool memoryShortage = false;
    // Callers that pass null still give the paths a flag to set.
    if (outOfMemory == nullptr) outOfMemory = &memoryShortage;
    *outOfMemory = false;
    const std::string file = BaseName(path);
    // A maxTotalBytes of 0 selects the default budget.
    const std::uint64_t budget = limits.maxTotalBytes ? limits.maxTotalBytes : DefaultReadBudget();

    Source src;
    src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src.fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    FdCloser closer{src.fd};
    struct stat st {};
    if (::fstat(src.fd, &st) != 0) return "cannot open " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "cannot open " + path + ": not a regular file";
    src.size = static_cast<std::uint64_t>(st.st_size);
    SignatureHeader signature;
    if (std::string fault = CheckSignatureHeader(src.fd, src.size, file, signature); !fault.empty()) return fault;

    BudgetedSink out(sink, budget, file);
    try {
        std::optional<OwnLayout> own;
        // Only a nonempty header of at most 1 MiB is tried as the fixed layout. A CRC mismatch
        // here is an error, not a fallback.
        if (signature.nextHeaderSize > 0 && signature.nextHeaderSize <= kLargestOwnHeader) {
            std::vector<std::uint8_t> header(static_cast<std::size_t>(signature.nextHeaderSize));
            if (!ReadAt(src.fd, header.data(), header.size(), 32 + signature.nextHeaderOffset))
                return file + ": the archive is truncated";
            if (lzma_crc32(header.data(), header.size(), 0) != signature.nextHeaderCrc)
                return file + ": the archive header is damaged";
            // nextHeaderOffset is the number of packed bytes between the signature header and the
            // header.
            own = ParseOwnLayout(header, signature.nextHeaderOffset, limits.maxEntries);
        }
        std::string fault;
        if (own) {
            ::posix_fadvise(src.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            fault = ReadOwnLayout(src.fd, *own, file, out, src.size, onBytesDone);
        } else {
            fault = ReadThroughLibarchive(src, path, file, out, limits, onBytesDone, *outOfMemory);
        }
        if (!fault.empty()) return fault;
    } catch (const BudgetExceeded& e) {
        *outOfMemory = true;
        return e.what();
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        return "not enough memory to open " + path;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // A final report at the full size, whichever path ran.
    if (onBytesDone) onBytesDone(src.size, src.size);
    return {};
}

}  // namespace ergolux::sevenzip
