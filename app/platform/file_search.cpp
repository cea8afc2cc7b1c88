/*
 * Walks a folder tree depth first and collects the paths of regular files whose names match a
 * wildcard mask. Each folder's matching files are appended before any of its subfolders is
 * entered. Subfolders are remembered during the listing and searched afterwards, each one handed
 * to the visit callback first; a false answer unwinds the whole recursion. Matches turns the mask
 * into an fnmatch pattern, and SortPaths orders the results.
 */
#include "platform/file_search.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>

namespace ergolux {

namespace {

namespace fs = std::filesystem;

// Returns false when the visit asked to stop.
bool CollectIn(const fs::path& folder, const std::string& mask, const TFileSearch::FolderVisit& visit,
               std::vector<std::string>& files) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Returning true lets the search go on, so a folder that is missing or unreadable at the top
    // gives an empty, uncancelled result.
    if (ec) return true;  // unreadable: passed over
    std::vector<fs::path> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // An error while advancing ends this folder's listing and keeps what was found so far.
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code kindError;
        // A link is never entered as a folder, whatever it points to.
        if (entry.is_symlink(kindError)) {
            if (entry.is_regular_file(kindError) && TFileSearch::Matches(mask, entry.path().filename().string()))
                files.push_back(entry.path().string());
            continue;
        }
        if (entry.is_directory(kindError)) {
            subfolders.push_back(entry.path());
        } else if (entry.is_regular_file(kindError) && TFileSearch::Matches(mask, entry.path().filename().string())) {
            files.push_back(entry.path().string());
        }
    }
    for (const fs::path& sub : subfolders) {
        if (visit && !visit(sub.string())) return false;
        if (!CollectIn(sub, mask, visit, files)) return false;
    }
    return true;
}

}  // namespace

TFileSearch::Result TFileSearch::Collect(const std::string& folder, const std::string& mask,
                                         const FolderVisit& visit) {
    Result result;
    result.cancelled = !CollectIn(fs::path(folder), mask, visit, result.files);
    return result;
}

bool TFileSearch::Matches(const std::string& mask, const std::string& name) {
    // Only "*" and "?" are wildcards: brackets and backslashes stand for themselves.
    std::string pattern;
    pattern.reserve(mask.size() * 2);
    for (char c : mask) {
        // Escaped so that fnmatch reads them literally: the mask "a[1].txt" becomes "a\[1\].txt".
        if (c == '[' || c == ']' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

void TFileSearch::SortPaths(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        const int folded = ::strcasecmp(a.c_str(), b.c_str());
        // strcasecmp ties such as "A.txt" and "a.txt" fall back to byte order, which puts "A.txt"
        // first.
        return folded != 0 ? folded < 0 : a < b;
    });
}

}  // namespace ergolux
