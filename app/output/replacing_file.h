#pragma once
// A file written beside its target and renamed over it only when complete: until Commit() the
// target keeps its old content, and a failure at any step (disk full, crash, an exception)
// leaves it untouched. The new file gets the old file's permissions, or the usual ones for a
// new file (0666 less the umask).
//
//   TReplacingFile file(path);
//   file.Write(data, size);   // or let a library write to file.TempPath() after CloseTemp()
//   file.Commit();            // flushed to disk, then renamed over path
//
// Every failure throws std::system_error with a text that names the file.

#include <cstddef>
#include <string>

namespace ergolux {

class TReplacingFile {
public:
    // Creates the temporary file in the target's folder.
    explicit TReplacingFile(std::string targetPath);
    // Removes the temporary file unless Commit() succeeded.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    const std::string& TargetPath() const { return target_; }
    const std::string& TempPath() const { return temp_; }

    void Write(const void* data, std::size_t size);
    // Closes the temporary file so that another writer may open it by TempPath().
    void CloseTemp();
    // Flushes the temporary file to disk and renames it over the target.
    void Commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace ergolux
