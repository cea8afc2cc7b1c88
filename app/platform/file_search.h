#pragma once
// The search of "Open from folder": every file below a folder whose name matches a mask with the
// wildcards "*" and "?" (no other character is special; letter case does not matter), in the
// folder and all its subfolders.
//
// Links to folders are never followed: a link that points back up the tree (a loop) or far away
// (another disk, the whole file system) would make the search endless or surprising. Links to
// files are listed like files. Folders that cannot be read are passed over.
//
// Runs on any thread; it touches nothing but the file system and its arguments.

#include <functional>
#include <string>
#include <vector>

namespace ergolux {

class TFileSearch {
public:
    // Called with each subfolder before it is searched; returning false stops the search.
    using FolderVisit = std::function<bool(const std::string& folder)>;

    struct Result {
        std::vector<std::string> files;  // in the order found: a folder's files, then its subfolders
        bool cancelled = false;          // the visit asked to stop; files holds what was found until then
    };

    // CollectMeasurementFiles: the regular files (or links to them) below folder whose names
    // match mask. A folder that does not exist gives nothing.
    static Result Collect(const std::string& folder, const std::string& mask, const FolderVisit& visit = {});

    // True when name matches mask ("*" any run of characters, "?" one character), ignoring case.
    static bool Matches(const std::string& mask, const std::string& name);

    // Sorts paths in case-insensitive order (ties in case-sensitive order, so the order is total).
    static void SortPaths(std::vector<std::string>& paths);
};

}  // namespace ergolux
