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
//
// Header-only, so that every layer that writes files (the settings store as well as the exports)
// shares it without linking the output library.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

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

namespace replacing_file_detail {

inline std::system_error FileError(const std::string& what, const std::string& path, int error = errno) {
    return std::system_error(error, std::generic_category(), what + " <" + path + ">");
}

// Makes the rename itself durable; a folder that cannot be opened or synced only loses that
// guarantee, not the file.
inline void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace replacing_file_detail

inline TReplacingFile::TReplacingFile(std::string targetPath) : target_(std::move(targetPath)) {
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::error_code ec;
    if (std::filesystem::is_symlink(target_, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target_, ec);
        if (!ec) target_ = resolved.string();
    }
    const std::filesystem::path target(target_);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string stem = target.filename().string();
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        temp_ = (std::filesystem::path(folder) /
                 ("." + stem + ".part-" + std::to_string(::getpid()) + "-" +
                  std::to_string(counter.fetch_add(1)) + "-" + std::to_string(stamp % 100000)))
                    .string();
        // 0666 lets the umask decide, as for any new file the user creates.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) throw replacing_file_detail::FileError("Cannot create file in folder", folder);
    }
    if (fd_ < 0) throw replacing_file_detail::FileError("Cannot create file in folder", folder, EEXIST);
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
}

inline TReplacingFile::~TReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

inline void TReplacingFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) throw replacing_file_detail::FileError("File is closed", temp_, EBADF);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw replacing_file_detail::FileError("Error writing to file", target_);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

inline void TReplacingFile::CloseTemp() {
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw replacing_file_detail::FileError("Error writing to file", target_);
    }
}

inline void TReplacingFile::Commit() {
    if (fd_ < 0) {
        fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw replacing_file_detail::FileError("Cannot open file", temp_);
    }
    if (::fsync(fd_) != 0) throw replacing_file_detail::FileError("Error writing to file", target_);
    CloseTemp();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw replacing_file_detail::FileError("Cannot replace file", target_);
    committed_ = true;
    const std::filesystem::path target(target_);
    replacing_file_detail::SyncFolder(target.has_parent_path() ? target.parent_path().string() : ".");
}

}  // namespace ergolux
