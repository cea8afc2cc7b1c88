#pragma once
// The archive service behind every measurement file: 7z archives with LZMA at 7-Zip's level-3
// settings, not solid, one volume. Writing is our own 7z container over liblzma; reading goes
// through libarchive straight into memory.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ergolux {

// One file to put into an archive: the name it is stored under and its bytes (not copied).
struct ArchiveInput {
    std::string name;
    std::span<const std::byte> data;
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
};

// The service instance of the calling thread (its progress handler belongs to the operation
// that thread runs).
TFileCompression& FileCompression();

}  // namespace ergolux
