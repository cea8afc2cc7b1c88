#pragma once
// Reads the file entries of a 7z archive and hands them to a sink while they are decoded:
// nothing is written to disk, entry names are only strings. The archives this system writes have
// one fixed layout (one LZMA folder per non-empty file, a plain header); those are decoded
// directly with liblzma, slice by slice. Every other archive goes through libarchive, so that
// whatever 7-Zip writes (LZMA, LZMA2, solid or not, BCJ filters) is read. Damaged, truncated or
// hostile archives end in a reason, never in a crash; sizes the archive announces are checked
// against the budget but never allocated on trust.

#include <cstdint>
#include <functional>
#include <string>

#include "data/file_compression.h"

namespace ergolux::sevenzip {

// Hands the file entries of the archive at path to sink and returns an empty string, or returns
// the reason of the failure. onBytesDone receives the archive bytes read so far and the
// archive's size; whatever it throws passes through. outOfMemory, when given, tells whether the
// failure was for want of memory (the byte budget or an allocation).
std::string ReadArchive(const std::string& path, ArchiveEntrySink& sink, const ExtractLimits& limits,
                        const std::function<void(std::uint64_t done, std::uint64_t total)>& onBytesDone,
                        bool* outOfMemory = nullptr);

// The byte budget a read may take when the limits leave it open: half the physical memory.
std::uint64_t DefaultReadBudget();

}  // namespace ergolux::sevenzip
