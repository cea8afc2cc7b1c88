/*
 * Tries to save a measurement in fallback folders, one file system at a time. FallbackSaveFolders
 * lists the candidate folders that exist. FallbackSave walks those folders with a set of device
 * ids already tried, calling the save function once per usable folder until one succeeds. After
 * each failed attempt it restores the record's file name before trying the next folder.
 * FallbackSaveText turns the result into the sentence shown after the failed save's reason.
 */
#include "model/fallback_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "data/energy.h"
#include "platform/system_info.h"

namespace ergolux {
namespace fs = std::filesystem;

// The data folder is always listed; HOME and XDG_RUNTIME_DIR only when set and non-empty.
// Existence is checked afterwards with the error_code overload, so an unreadable path counts as
// missing instead of throwing.
std::vector<std::string> FallbackSaveFolders() {
    std::vector<std::string> folders = {SystemInfo().GetLocalAppDataFolder()};
    if (const char* home = std::getenv("HOME"); home && *home) folders.emplace_back(home);
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) folders.emplace_back(run);
    folders.emplace_back("/var/tmp");
    folders.emplace_back("/tmp");
    std::vector<std::string> existing;
    std::error_code ec;
    for (const std::string& f : folders)
        if (fs::is_directory(f, ec)) existing.push_back(f);
    return existing;
}

TFallbackSaveResult FallbackSave(TEnergy& measurement, const std::string& failedPath, const std::string& baseName,
                                 const TFallbackSaveFunction& save) {
    TFallbackSaveResult result;
    // Holds the st_dev of each file system already used, so folders sharing a device get one
    // attempt: /var/tmp and /tmp on one root file system are tried once.
    std::set<dev_t> tried;
    struct stat st {};
    const fs::path failedFolder = fs::path(failedPath).parent_path();
    // A bare file name has an empty parent and means the current folder, hence "."; if stat fails,
    // no device is excluded.
    if (!failedPath.empty() && ::stat(failedFolder.empty() ? "." : failedFolder.c_str(), &st) == 0)
        tried.insert(st.st_dev);
    // Kept so that a failed attempt, which may have changed the record's file name, can be undone
    // before the next folder.
    const std::string fileName = measurement.Information().FileName;
    for (const std::string& folder : FallbackSaveFolders()) {
        // Skips a folder when stat fails, when its device was tried, or when the real user cannot
        // write there.
        if (::stat(folder.c_str(), &st) != 0 || tried.count(st.st_dev) || ::access(folder.c_str(), W_OK) != 0)
            continue;
        // Marked before saving, so a failure excludes the whole device from the later folders.
        tried.insert(st.st_dev);
        fs::path path = fs::path(folder) / baseName;
        std::error_code ec;
        // Probes "<baseName>.kiv", then "<baseName>-1.kiv", "-2" and so on until a name is free.
        // The extension is added only for this check and for the reported path.
        for (int n = 1; fs::exists(path.string() + ".kiv", ec); ++n)
            path = fs::path(folder) / (baseName + "-" + std::to_string(n));
        std::string errorText;
        if (save ? save(measurement, path.string(), errorText) : measurement.Save(path.string(), errorText)) {
            result.saved = true;
            result.path = path.string() + ".kiv";
            return result;
        }
        measurement.Information().FileName = fileName;
        if (!result.errors.empty()) result.errors += "; ";
        // Each reason is prefixed by its folder and joined with "; "; an empty reason becomes
        // "save failed".
        result.errors += folder + ": " + (errorText.empty() ? std::string("save failed") : errorText);
    }
    return result;
}

std::string FallbackSaveText(const TFallbackSaveResult& result, const std::string& autoSaveFile) {
    if (result.saved) return "the pulses are saved in " + result.path;
    // An empty error list means no folder got an attempt at all.
    return "no other place took them either (" + (result.errors.empty() ? std::string("none was writable") : result.errors) +
           "); the pulses up to the last automatic save are in " + autoSaveFile;
}

}  // namespace ergolux
