#include "data/seven_zip_writer.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "data/seven_zip_format.h"
#include "data/text_encoding.h"

namespace ergolux::sevenzip {
namespace {

// 7-Zip's level 3 for LZMA: fast mode, nice length 32, lc3 lp0 pb2, the same dictionary rule.
// 7-Zip searches a 5-byte hash chain 16 deep; liblzma has no 5-byte chain, and its 4-byte chain
// at depth 16 is slower for the same size. Two choices of the encoder make up for it, measured on
// measurement files of a million pulses (even, jittered and constant shapes):
// - An entry of fixed-size records is coded with as many position bits as its record size needs
//   (pb4 for 16-byte records): the coder then tells the bytes of a record apart, which makes the
//   file 0.2 to 1.4 % smaller than 7-Zip's, so that a search 8 deep suffices.
// - Highly repetitive data (a constant energy) is searched with a 3-byte hash chain, which finds
//   the same matches in about two thirds of the time of the 4-byte one; on varied data it would
//   cost 1 to 3 % in size.
// Both are choices of the encoder alone: the stream and its properties are read by every reader.
constexpr std::uint32_t kLevel3Dictionary = 1u << 22;
constexpr std::uint32_t kLc = 3, kLp = 0, kPb = 2;
constexpr std::uint32_t kNiceLength = 32;
constexpr std::uint32_t kSearchDepth = 8;

// The position bits for records of recordSize bytes: log2 of it, at most 4 (LZMA's limit).
std::uint32_t PositionBits(std::uint32_t recordSize) {
    if (recordSize <= 1) return kPb;
    std::uint32_t bits = 0;
    while (bits < 4 && (2u << bits) <= recordSize) ++bits;
    return bits;
}

// Input is fed in slices (kInputSlice) so that progress moves in steps well below one per cent
// of a large measurement while the per-call overhead of the encoder stays negligible.
constexpr std::size_t kOutputBuffer = 1024 * 1024;

class ByteWriter {
public:
    void Byte(std::uint8_t b) { out_.push_back(b); }
    void Bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void UInt32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void UInt64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // 7z NUMBER: the count of leading one bits in the first byte gives the extra bytes that
    // follow, little-endian; the rest of the first byte holds the high bits.
    void Number(std::uint64_t value) {
        std::uint8_t first = 0;
        std::uint8_t mask = 0x80;
        int extra = 0;
        for (; extra < 8; ++extra) {
            if (value < (std::uint64_t{1} << (7 * (extra + 1)))) {
                first |= static_cast<std::uint8_t>(value >> (8 * extra));
                break;
            }
            first |= mask;
            mask >>= 1;
        }
        Byte(first);
        for (int i = 0; i < extra; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void BitField(const std::vector<bool>& bits) {
        std::uint8_t acc = 0;
        int n = 0;
        for (bool b : bits) {
            acc = static_cast<std::uint8_t>(acc | (b ? 0x80 >> n : 0));
            if (++n == 8) {
                Byte(acc);
                acc = 0;
                n = 0;
            }
        }
        if (n) Byte(acc);
    }
    std::vector<std::uint8_t>& Data() { return out_; }

private:
    std::vector<std::uint8_t> out_;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot write the archive");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct LzmaStreamDeleter {
    void operator()(lzma_stream* s) const {
        lzma_end(s);
        delete s;
    }
};
using LzmaStream = std::unique_ptr<lzma_stream, LzmaStreamDeleter>;

// The match finder walks hash chains through tens of MiB at random, and on 4 KiB pages most of
// its steps miss the TLB. The encoder's large blocks therefore ask for transparent huge pages
// (honoured where the system grants them on request); that saves about a tenth of the time.
// Each block keeps, just before the address handed out, where its mapping starts and how long
// it is (0: a small block from malloc).
constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kBlockHeader = 64;  // keeps the blocks 64-byte aligned

struct BlockHeader {
    void* base;
    std::size_t length;
};

void* EncoderAlloc(void*, std::size_t count, std::size_t size) {
    if (size != 0 && count > (SIZE_MAX - kBlockHeader - 2 * kHugePage) / size) return nullptr;
    const std::size_t bytes = count * size + kBlockHeader;
    if (bytes < kHugePage) {
        void* base = std::malloc(bytes);
        if (!base) return nullptr;
        *static_cast<BlockHeader*>(base) = {base, 0};
        return static_cast<char*>(base) + kBlockHeader;
    }
    const std::size_t length = (bytes + 2 * kHugePage - 1) / kHugePage * kHugePage;
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const auto start = (reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) / kHugePage * kHugePage;
    char* aligned = reinterpret_cast<char*>(start);
    ::madvise(aligned, length - (start - reinterpret_cast<std::uintptr_t>(base)), MADV_HUGEPAGE);
    *reinterpret_cast<BlockHeader*>(aligned) = {base, length};
    return aligned + kBlockHeader;
}

void EncoderFree(void*, void* block) {
    if (!block) return;
    const BlockHeader header = *reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kBlockHeader);
    if (header.length == 0)
        std::free(header.base);
    else
        ::munmap(header.base, header.length);
}

const lzma_allocator kEncoderAllocator{EncoderAlloc, EncoderFree, nullptr};

const char* LzmaErrorText(lzma_ret r) {
    switch (r) {
        case LZMA_MEM_ERROR:
            return "not enough memory for the LZMA encoder";
        case LZMA_OPTIONS_ERROR:
            return "LZMA encoder options not supported";
        case LZMA_DATA_ERROR:
            return "LZMA encoder data error";
        default:
            return "LZMA encoder error";
    }
}

}  // namespace

std::uint32_t Level3DictionarySize(std::uint64_t totalInputBytes) {
    if (totalInputBytes >= kLevel3Dictionary) return kLevel3Dictionary;
    for (int i = 11; i <= 30; ++i) {
        if (totalInputBytes <= (std::uint64_t{2} << i)) return 2u << i;
        if (totalInputBytes <= (std::uint64_t{3} << i)) return 3u << i;
    }
    return kLevel3Dictionary;
}

std::array<std::uint8_t, 5> LzmaCoderProperties(std::uint32_t dictionarySize, std::uint32_t recordSize) {
    return {static_cast<std::uint8_t>((PositionBits(recordSize) * 5 + kLp) * 9 + kLc),
            static_cast<std::uint8_t>(dictionarySize), static_cast<std::uint8_t>(dictionarySize >> 8),
            static_cast<std::uint8_t>(dictionarySize >> 16), static_cast<std::uint8_t>(dictionarySize >> 24)};
}

std::vector<std::uint8_t> BuildHeader(const std::vector<FolderRecord>& folders, const std::vector<FileRecord>& files) {
    ByteWriter w;
    w.Byte(kHeader);

    if (!folders.empty()) {
        w.Byte(kMainStreamsInfo);

        w.Byte(kPackInfo);
        w.Number(0);  // the packed streams start right after the signature header
        w.Number(folders.size());
        w.Byte(kSize);
        for (const auto& f : folders) w.Number(f.packSize);
        w.Byte(kEnd);

        w.Byte(kUnpackInfo);
        w.Byte(kFolder);
        w.Number(folders.size());
        w.Byte(0);  // not external
        for (const auto& f : folders) {
            w.Number(1);  // one coder, one in and one out stream
            const auto idSize = static_cast<std::uint8_t>(f.coderId.size() & 0x0F);
            w.Byte(static_cast<std::uint8_t>(idSize | (f.coderProperties.empty() ? 0 : 0x20)));
            w.Bytes(f.coderId);
            if (!f.coderProperties.empty()) {
                w.Number(f.coderProperties.size());
                w.Bytes(f.coderProperties);
            }
        }
        w.Byte(kCodersUnpackSize);
        for (const auto& f : folders) w.Number(f.unpackSize);
        w.Byte(kEnd);

        // One substream per folder; their CRCs all defined.
        w.Byte(kSubStreamsInfo);
        w.Byte(kCrc);
        w.Byte(1);
        for (const auto& f : folders) w.UInt32(f.crc);
        w.Byte(kEnd);

        w.Byte(kEnd);
    }

    w.Byte(kFilesInfo);
    w.Number(files.size());

    std::vector<bool> emptyStream;
    bool anyEmpty = false;
    for (const auto& f : files) {
        emptyStream.push_back(!f.hasStream);
        anyEmpty = anyEmpty || !f.hasStream;
    }
    if (anyEmpty) {
        w.Byte(kEmptyStream);
        w.Number((files.size() + 7) / 8);
        w.BitField(emptyStream);
        // Every empty stream is a file, not a folder.
        std::vector<bool> emptyFile;
        for (const auto& f : files)
            if (!f.hasStream) emptyFile.push_back(true);
        w.Byte(kEmptyFile);
        w.Number((emptyFile.size() + 7) / 8);
        w.BitField(emptyFile);
    }

    ByteWriter names;
    names.Byte(0);  // not external
    for (const auto& f : files) {
        for (char16_t u : Utf8ToUtf16(f.name)) {
            names.Byte(static_cast<std::uint8_t>(u));
            names.Byte(static_cast<std::uint8_t>(u >> 8));
        }
        names.Byte(0);
        names.Byte(0);
    }
    w.Byte(kName);
    w.Number(names.Data().size());
    w.Bytes(names.Data());

    w.Byte(kMTime);
    w.Number(2 + 8 * files.size());
    w.Byte(1);  // all defined
    w.Byte(0);  // not external
    for (const auto& f : files) w.UInt64(f.modified);

    w.Byte(kWinAttributes);
    w.Number(2 + 4 * files.size());
    w.Byte(1);
    w.Byte(0);
    for (const auto& f : files) w.UInt32(f.attributes);

    w.Byte(kEnd);  // files info
    w.Byte(kEnd);  // header
    return std::move(w.Data());
}

std::array<std::uint8_t, 32> BuildSignatureHeader(std::uint64_t nextHeaderOffset,
                                                  std::span<const std::uint8_t> header) {
    std::array<std::uint8_t, 32> s{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    auto put = [&s](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(12, nextHeaderOffset, 8);
    put(20, header.size(), 8);
    put(28, lzma_crc32(header.data(), header.size(), 0), 4);
    put(8, lzma_crc32(s.data() + 12, 20, 0), 4);
    return s;
}

std::uint64_t FileTimeNow() {
    // 100 ns ticks between 1601-01-01 and 1970-01-01.
    constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return kUnixEpochAsFileTime + static_cast<std::uint64_t>(since1970.count() / 100);
}

void WriteArchive(int fd, const std::vector<WriterEntry>& entries,
                  const std::function<void(std::uint64_t done, std::uint64_t total)>& onBytesDone) {
    std::uint64_t total = 0;
    for (const auto& e : entries) total += e.Size();
    const std::uint32_t dictionary = Level3DictionarySize(total);

    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 1)) throw std::runtime_error("LZMA preset not available");
    options.dict_size = dictionary;
    options.lc = kLc;
    options.lp = kLp;
    options.pb = kPb;
    options.mode = LZMA_MODE_FAST;
    options.mf = LZMA_MF_HC4;
    options.nice_len = kNiceLength;
    options.depth = kSearchDepth;
    options.ext_flags = 0;  // the sizes are in the header: no end marker, as 7-Zip writes
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    // The signature header is written last, once the header behind the streams is known.
    const std::array<std::uint8_t, 32> placeholder{};
    WriteAll(fd, placeholder.data(), placeholder.size());

    std::vector<FolderRecord> folders;
    std::vector<FileRecord> files;
    const std::uint64_t now = FileTimeNow();
    std::vector<std::uint8_t> out(kOutputBuffer);
    std::vector<std::uint8_t> produced;  // the slice a producer writes into
    LzmaStream stream(new lzma_stream(LZMA_STREAM_INIT));
    stream->allocator = &kEncoderAllocator;
    std::uint64_t done = 0;
    std::uint64_t packedTotal = 0;
    std::uint64_t written = placeholder.size();

    for (const auto& entry : entries) {
        const std::uint64_t size = entry.Size();
        files.push_back({entry.name, size != 0, now, kPlainFileAttributes});
        if (size == 0) continue;
        if (entry.produce && produced.empty()) produced.resize(kInputSlice);

        options.pb = PositionBits(entry.recordSize);
        options.mf = entry.repetitive ? LZMA_MF_HC3 : LZMA_MF_HC4;
        const auto properties = LzmaCoderProperties(dictionary, entry.recordSize);
        // Re-initialising the same stream reuses the encoder's memory for the next entry.
        const lzma_ret init = lzma_raw_encoder(stream.get(), filters);
        if (init != LZMA_OK) throw std::runtime_error(LzmaErrorText(init));

        FolderRecord folder;
        folder.coderProperties.assign(properties.begin(), properties.end());
        folder.unpackSize = size;
        std::uint32_t crc = 0;
        std::uint64_t offset = 0;
        lzma_stream& s = *stream;
        s.next_out = out.data();
        s.avail_out = out.size();
        lzma_ret ret = LZMA_OK;
        while (ret != LZMA_STREAM_END) {
            if (s.avail_in == 0 && offset < size) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kInputSlice, size - offset));
                const std::uint8_t* slice = produced.data();
                if (entry.produce)
                    entry.produce(offset, {produced.data(), n});
                else
                    slice = entry.data.data() + offset;
                crc = lzma_crc32(slice, n, crc);
                s.next_in = slice;
                s.avail_in = n;
                offset += n;
            }
            const bool last = offset == size;
            ret = lzma_code(&s, last ? LZMA_FINISH : LZMA_RUN);
            if (ret != LZMA_OK && ret != LZMA_STREAM_END) throw std::runtime_error(LzmaErrorText(ret));
            if (s.avail_out == 0 || ret == LZMA_STREAM_END) {
                const std::size_t n = out.size() - s.avail_out;
                WriteAll(fd, out.data(), n);
                // Start writing the block to disk now, while compression goes on, so that the
                // caller's final fsync has little left to wait for. Only a hint: errors surface
                // at that fsync.
                ::sync_file_range(fd, static_cast<off_t>(written), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
                written += n;
                s.next_out = out.data();
                s.avail_out = out.size();
            }
            if (s.avail_in == 0 && onBytesDone) onBytesDone(done + offset, total);
        }
        folder.packSize = s.total_out;
        folder.crc = crc;
        packedTotal += folder.packSize;
        done += size;
        folders.push_back(std::move(folder));
    }

    const auto header = BuildHeader(folders, files);
    WriteAll(fd, header.data(), header.size());
    const auto signature = BuildSignatureHeader(packedTotal, header);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write the archive");
    WriteAll(fd, signature.data(), signature.size());
    if (onBytesDone) onBytesDone(total, total);
}

}  // namespace ergolux::sevenzip
