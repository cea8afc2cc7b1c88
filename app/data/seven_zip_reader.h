#pragma once
// Reads every file entry of a 7z archive into memory through libarchive: nothing is written to
// disk, entry names are only strings. Whatever 7-Zip writes (LZMA, LZMA2, solid or not, BCJ
// filters) is read; damaged, truncated or hostile archives end in a reason, never in a crash,
// and memory stays within the limits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/file_compression.h"

namespace ergolux::sevenzip {

// Fills entries with the file entries of the archive at path and returns an empty string, or
// returns the reason of the failure (entries then empty). onBytesDone receives the archive bytes
// read so far and the archive's size; whatever it throws passes through. outOfMemory, when
// given, tells whether the failure was for want of memory (the byte budget or an allocation).
std::string ReadArchive(const std::string& path, std::vector<ArchiveEntry>& entries, const ExtractLimits& limits,
                        const std::function<void(std::uint64_t done, std::uint64_t total)>& onBytesDone,
                        bool* outOfMemory = nullptr);

// The byte budget a read may take when the limits leave it open: half the physical memory.
std::uint64_t DefaultReadBudget();

}  // namespace ergolux::sevenzip
