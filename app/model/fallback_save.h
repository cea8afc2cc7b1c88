#pragma once
// Where a measurement goes when its own file cannot be written (a full disk, a file-size limit,
// a folder that went away): the other places the user can write, each on a file system not tried
// yet, since a second file on a full disk fails as the first did. In this order: the program's
// data folder, the home folder, the runtime folder, /var/tmp, /tmp.

#include <string>
#include <vector>

namespace ergolux {

class TEnergy;

struct TFallbackSaveResult {
    bool saved = false;
    std::string path;    // the file written, when saved
    std::string errors;  // why each place failed ("<folder>: <reason>; ...")
};

// The candidate folders, in their order (those that exist).
std::vector<std::string> FallbackSaveFolders();

// Saves measurement as "<baseName>.kiv" (or "<baseName>-N.kiv" beside an existing file) in the
// first fallback folder that takes it, skipping folders on the file system of failedPath and on
// any file system that failed already.
TFallbackSaveResult FallbackSave(TEnergy& measurement, const std::string& failedPath, const std::string& baseName);

}  // namespace ergolux
