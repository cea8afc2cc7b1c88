#include "data/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace ergolux {
namespace {

// The mode a new file gets from open(..., 0666): the process umask read without changing it
// (umask() itself would change it for every thread for a moment).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

std::string ResolveSymbolicLink(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved)) return resolved;
    }
    return target;
}

}  // namespace

TReplacingFile::Error::Error(Step step, const std::string& what, std::string path, int error)
    : std::system_error(error, std::generic_category(), what + " <" + path + ">"),
      step_(step),
      path_(std::move(path)) {}

TReplacingFile::TReplacingFile(const std::string& targetPath, Temporary temporary)
    : target_(ResolveSymbolicLink(targetPath)) {
    const auto slash = target_.find_last_of('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    if (temporary == Temporary::UnnamedWherePossible && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            unnamed_ = true;
            temp_ = "/proc/self/fd/" + std::to_string(fd_);
            return;
        }
        // File systems without unnamed files answer with one of these; any other error is real.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw Error(Step::Create, "Cannot create file in folder", folder_, errno);
    }
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // O_EXCL, mode 0600 and a random name: nobody else can open or guess it before it is complete.
    std::string pattern =
        (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + "." + name + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) throw Error(Step::Create, "Cannot create file in folder", folder_, errno);
    temp_ = pattern;
}

TReplacingFile::~TReplacingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !unnamed_) ::unlink(temp_.c_str());
}

void TReplacingFile::Write(const void* data, std::size_t size) {
    if (Fd() < 0) throw Error(Step::Write, "File is closed", temp_, EBADF);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(Step::Write, "Error writing to file", target_, errno);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void TReplacingFile::CloseTemp() {
    if (unnamed_) {
        closedForOthers_ = true;
        return;
    }
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw Error(Step::Write, "Error writing to file", target_, errno);
    }
}

void TReplacingFile::Commit() {
    if (fd_ < 0) {
        fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw Error(Step::Write, "Cannot open file", temp_, errno);
    }
    struct stat old {};
    const mode_t mode =
        ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? old.st_mode & 07777 : NewFileMode();
    if (::fchmod(fd_, mode) != 0) throw Error(Step::Write, "Error writing to file", target_, errno);
    if (::fsync(fd_) != 0) throw Error(Step::Write, "Error writing to file", target_, errno);
    if (unnamed_) {
        // The file gets its name only now. linkat cannot replace a file: a new target gets its name
        // at once, an old one is replaced by a rename from a hidden name given a moment before.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST) throw Error(Step::Replace, "Cannot replace file", target_, errno);
            const auto slash = target_.find_last_of('/');
            const std::string prefix = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) +
                                       "." + (slash == std::string::npos ? target_ : target_.substr(slash + 1)) + ".";
            std::string hidden;
            for (unsigned attempt = 0;; ++attempt) {
                hidden = prefix + std::to_string(::getpid()) + "-" + std::to_string(attempt);
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
                if (errno != EEXIST || attempt == 100)
                    throw Error(Step::Replace, "Cannot replace file", target_, errno);
            }
            if (::rename(hidden.c_str(), target_.c_str()) != 0) {
                const int error = errno;
                ::unlink(hidden.c_str());
                throw Error(Step::Replace, "Cannot replace file", target_, error);
            }
        }
        ::close(fd_);
        fd_ = -1;
    } else {
        CloseTemp();
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw Error(Step::Replace, "Cannot replace file", target_, errno);
    }
    committed_ = true;
    // The new name itself must survive a power cut too. The file is in place already, so a folder
    // that cannot be opened or synced only loses that guarantee, not the file.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace ergolux
