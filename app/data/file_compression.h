#pragma once
// The archive service behind every measurement file: 7z archives with LZMA at 7-Zip's level-3
// settings, not solid, one volume. Writing is our own 7z container over liblzma. Reading decodes
// the archives this system writes (one fixed layout) with liblzma straight to the caller, and
// every other 7z archive through libarchive, also without a copy on disk.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ergolux {

// One file to put into an archive: the name it is stored under and its bytes (not copied), or,
// when produce is set, its size and a function that writes the bytes from offset into out as the
// compressor asks for them, so that a large entry never needs to exist in memory as a whole.
struct ArchiveInput {
    std::string name;
    std::span<const std::byte> data;
    std::uint64_t size = 0;
    std::function<void(std::uint64_t offset, std::span<std::byte> out)> produce = {};
    // Hints that let the compressor work faster or smaller, never changing what is stored: the
    // size of the records the bytes are made of (1: none), and whether the bytes repeat a few
    // patterns over and over.
    std::uint32_t recordSize = 1;
    bool repetitive = false;
};

// Receives the file entries of an archive while they are decoded, in archive order. A reason to
// fail (std::bad_alloc for memory included) is thrown from these and ends the read.
class ArchiveEntrySink {
public:
    virtual ~ArchiveEntrySink() = default;
    // A file entry begins (its stored name, folder part and all); false skips its bytes.
    // sizeHint is what the entry will likely hold, bounded so that reserving it is safe even
    // when the archive lies about its sizes; the bytes that really come may be more or fewer.
    virtual bool BeginEntry(const std::string& name, std::uint64_t sizeHint) = 0;
    // The next bytes of the entry taken, in any slicing.
    virtual void Append(std::span<const std::byte> bytes) = 0;
    // The entry taken is complete and matched its checksum.
    virtual void EndEntry() = 0;
};

// One file read out of an archive: its stored name (folder part and all, as in the archive)
// and its whole content.
struct ArchiveEntry {
    std::string name;
    std::vector<std::byte> data;
};

// What a read may take at most, so that a hostile or corrupt archive cannot exhaust memory.
struct ExtractLimits {
    std::uint64_t maxEntries = 64;
    std::uint64_t maxTotalBytes = 0;  // 0: a share of the machine's physical memory
};

// Turns the bytes done of one operation into the percentages OnProgressChange receives:
// round(done * 100 / total), halves to the even neighbour, passed on only when greater than the
// last one passed on. So each percentage comes at most once and 0 never; a total of 0 counts as
// complete.
class ArchiveProgress {
public:
    explicit ArchiveProgress(std::uint64_t total) : TotalProgress(total) {}

    // The percentage to report for done bytes, or 0 when there is nothing new to report.
    int Update(std::uint64_t done);

    static int RoundedPercent(std::uint64_t done, std::uint64_t total);

private:
    std::uint64_t TotalProgress;
    std::int64_t lastPercent = 0;
};

class TFileCompression {
public:
    // Receives 1..100 during one operation; each percentage at most once, 0 never.
    std::function<void(int percent)> OnProgressChange;

    // Writes the archive with the entries in the given order. The archive is written beside its
    // target and renamed over it only when complete, so a failure never destroys an older file
    // of that name. Returns false (with a reason in errorText) on any failure, also for an empty
    // list.
    bool CompressWith7Zip(const std::string& archivePath, const std::vector<ArchiveInput>& entries,
                          std::string* errorText = nullptr);

    // Reads every file entry of the archive into entries (replacing its content). Returns false
    // (with a reason in errorText) when the file is missing, not a readable 7z archive, corrupt,
    // or beyond the limits. outOfMemory, when given, is set when the failure was for want of
    // memory (the limits' byte budget or an allocation), cleared otherwise.
    bool ExtractFileWith7Zip(const std::string& archivePath, std::vector<ArchiveEntry>& entries,
                             std::string* errorText = nullptr, const ExtractLimits& limits = {},
                             bool* outOfMemory = nullptr);
    // The same, handing the entries to sink as they are decoded; limits.maxTotalBytes bounds the
    // bytes handed over. After a failure the sink may have received part of the entries.
    bool ExtractFileWith7Zip(const std::string& archivePath, ArchiveEntrySink& sink, std::string* errorText = nullptr,
                             const ExtractLimits& limits = {}, bool* outOfMemory = nullptr);
};

// The service instance of the calling thread (its progress handler belongs to the operation
// that thread runs).
TFileCompression& FileCompression();

}  // namespace ergolux
