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
// The temporary file has an unpredictable name in the target's folder and stays private (0600)
// while it is written; Commit() gives it the old file's permissions, or those of a new file
// (0666 less the umask). Saving over a symbolic link replaces the file it points to and keeps
// the link.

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

    // Creates the temporary file in the target's folder; throws Error (Step::Create).
    explicit TReplacingFile(const std::string& targetPath);
    // Removes the temporary file unless Commit() succeeded.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The file that will be replaced: the target of a symbolic link, not the link.
    const std::string& TargetPath() const { return target_; }
    const std::string& TempPath() const { return temp_; }
    // The open temporary file, -1 after CloseTemp().
    int Fd() const { return fd_; }

    // Throws Error (Step::Write).
    void Write(const void* data, std::size_t size);
    // Closes the temporary file so that another writer may open it by TempPath().
    void CloseTemp();
    // Flushes the temporary file to disk and renames it over the target. Throws Error.
    void Commit();

private:
    std::string target_;
    std::string folder_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace ergolux
