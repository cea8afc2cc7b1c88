#pragma once
// Where a measurement goes when its own file cannot be written (a full disk, a file-size limit,
// a folder that went away): the other places the user can write, each on a file system not tried
// yet, since a second file on a full disk fails as the first did. In this order: the program's
// data folder, the home folder, the runtime folder, /var/tmp, /tmp.

#include <functional>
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

// How one place is tried: TEnergy::Save by default; a window passes its own runner, which saves
// on a worker thread behind its progress window.
using TFallbackSaveFunction =
    std::function<bool(TEnergy& measurement, const std::string& fileName, std::string& errorText)>;

// Saves measurement as "<baseName>.kiv" (or "<baseName>-N.kiv" beside an existing file) in the
// first fallback folder that takes it, skipping folders on the file system of failedPath (none
// when it is empty) and on any file system that failed already.
TFallbackSaveResult FallbackSave(TEnergy& measurement, const std::string& failedPath, const std::string& baseName,
                                 const TFallbackSaveFunction& save = {});

// The sentence that follows a failed save's reason: where the pulses went instead, or that no
// other place took them and where the automatic save keeps them.
std::string FallbackSaveText(const TFallbackSaveResult& result, const std::string& autoSaveFile);

}  // namespace ergolux
