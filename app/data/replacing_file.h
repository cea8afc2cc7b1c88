#pragma once
// A file written beside its target and renamed over it only when complete: until Commit() the
// target keeps its old content, and a failure at any step (disk full, crash, an exception)
// leaves it untouched and removes the temporary file.
//
//   TReplacingFile file(path);
//   file.Write(data, size);   // or write to file.Fd(), or let a library write to file.TempPath()
//                             // after CloseTemp()
//   file.Commit();            // flushed to disk, renamed over path, the rename flushed too
//
// The new file is created without a name in the target's folder (O_TMPFILE) where the file
// system allows, and given its name only by Commit(): a process killed while writing leaves
// nothing behind. Elsewhere it is a hidden file with an unpredictable name beside the target,
// removed on failure. Either way it stays private (0600) while it is written; Commit() gives it
// the old file's permissions, or those of a new file (0666 less the umask). Saving over a
// symbolic link replaces the file it points to and keeps the link.

#include <cstddef>
#include <string>
#include <system_error>

namespace ergolux {

class TReplacingFile {
public:
    // Which step failed, so that callers can word the failure in their own terms.
    enum class Step { Create, Write, Replace };

    // what() names the file: "Cannot create file in folder <folder>: ...", "Error writing to
    // file <target>: ...", "Cannot replace file <target>: ...". Path() is that folder or file.
    class Error : public std::system_error {
    public:
        Error(Step step, const std::string& what, std::string path, int error);
        Step FailedStep() const { return step_; }
        const std::string& Path() const { return path_; }

    private:
        Step step_;
        std::string path_;
    };

    // How the file being written exists until Commit().
    enum class Temporary {
        UnnamedWherePossible,  // no name, where the file system allows; else Named
        Named,                 // a hidden file beside the target
    };

    // Creates the temporary file in the target's folder; throws Error (Step::Create).
    explicit TReplacingFile(const std::string& targetPath, Temporary temporary = Temporary::UnnamedWherePossible);
    // Removes the temporary file unless Commit() succeeded.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The file that will be replaced: the target of a symbolic link, not the link.
    const std::string& TargetPath() const { return target_; }
    // A path that opens the file being written: its hidden name, or for an unnamed file the
    // process's link to its descriptor ("/proc/self/fd/N").
    const std::string& TempPath() const { return temp_; }
    bool Unnamed() const { return unnamed_; }
    // The open temporary file, -1 after CloseTemp().
    int Fd() const { return unnamed_ && closedForOthers_ ? -1 : fd_; }

    // Throws Error (Step::Write).
    void Write(const void* data, std::size_t size);
    // Leaves the temporary file to another writer, which opens it by TempPath(). (An unnamed
    // file stays open underneath, or it would vanish.)
    void CloseTemp();
    // Flushes the temporary file to disk and renames it over the target. Throws Error.
    void Commit();

private:
    std::string target_;
    std::string folder_;
    std::string temp_;
    int fd_ = -1;
    bool unnamed_ = false;
    bool closedForOthers_ = false;
    bool committed_ = false;
};

}  // namespace ergolux
