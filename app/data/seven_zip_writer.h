#pragma once
// Writes a 7z archive: every non-empty file is one LZMA folder (not solid), empty files are
// "empty streams", one volume, a plain (unencoded) header. The LZMA settings are 7-Zip's own
// for level 3, so that our files are the same size as the ones 7-Zip makes and every 7z reader
// opens them.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ergolux::sevenzip {

// 7-Zip's level-3 dictionary (4 MiB), reduced as 7-Zip does for small inputs to the smallest
// 2^n or 3*2^n (at least 4 KiB) that holds all the bytes of one update.
std::uint32_t Level3DictionarySize(std::uint64_t totalInputBytes);

// The five coder property bytes of LZMA: lc/lp/pb in one byte, then the dictionary size. An
// entry of records of recordSize bytes gets the position bits that tell a record's bytes apart.
std::array<std::uint8_t, 5> LzmaCoderProperties(std::uint32_t dictionarySize, std::uint32_t recordSize = 1);

// One packed stream (one folder with a single coder) as the header describes it.
struct FolderRecord {
    std::vector<std::uint8_t> coderId{0x03, 0x01, 0x01};  // LZMA
    std::vector<std::uint8_t> coderProperties;
    std::uint64_t packSize = 0;
    std::uint64_t unpackSize = 0;
    std::uint32_t crc = 0;
};

// One file of the archive; files with hasStream take the folders in order.
struct FileRecord {
    std::string name;  // UTF-8, stored as given
    bool hasStream = false;
    std::uint64_t modified = 0;  // Windows FILETIME (100 ns since 1601-01-01 UTC)
    std::uint32_t attributes = 0;
};

// The header that follows the packed streams. Invalid UTF-8 in a name becomes U+FFFD.
std::vector<std::uint8_t> BuildHeader(const std::vector<FolderRecord>& folders, const std::vector<FileRecord>& files);

// The 32-byte signature header at the start of the archive.
std::array<std::uint8_t, 32> BuildSignatureHeader(std::uint64_t nextHeaderOffset, std::span<const std::uint8_t> header);

// FILETIME of now, and the attributes 7-Zip gives a plain file on Linux (archive bit and the
// Unix mode rw-r--r--).
std::uint64_t FileTimeNow();
inline constexpr std::uint32_t kPlainFileAttributes = 0x20u | 0x8000u | (0100644u << 16);

// The encoder takes its input in slices of this size (a producer is asked for one at a time).
inline constexpr std::size_t kInputSlice = 128 * 1024;

// A file to write: its bytes, or (when produce is set) its size and a function that writes the
// bytes from an offset into a slice as the encoder asks for them.
struct WriterEntry {
    std::string name;
    std::span<const std::uint8_t> data;
    std::uint64_t size = 0;
    std::function<void(std::uint64_t offset, std::span<std::uint8_t> out)> produce = {};
    // Hints for the encoder: the size of the records the bytes are made of (1: none), and
    // whether they repeat a few patterns over and over.
    std::uint32_t recordSize = 1;
    bool repetitive = false;

    std::uint64_t Size() const { return produce ? size : data.size(); }
};

// Writes the whole archive to fd, which is empty and positioned at its start. Reports the input
// bytes consumed so far to onBytesDone (may be empty). Throws std::system_error on I/O errors
// and std::runtime_error on compression errors; whatever onBytesDone or a producer throws passes
// through.
void WriteArchive(int fd, const std::vector<WriterEntry>& entries,
                  const std::function<void(std::uint64_t done, std::uint64_t total)>& onBytesDone);

}  // namespace ergolux::sevenzip
