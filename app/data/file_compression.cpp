#include "data/file_compression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "data/seven_zip_reader.h"
#include "data/seven_zip_writer.h"

namespace ergolux {
namespace {

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The mode a new file gets from open(..., 0666): the process umask read without changing it.
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

// A private file beside the target (O_EXCL, mode 0600, unpredictable name) that becomes the
// target only when it is complete. Until then, and on every failure, the target is untouched and
// the temporary file is removed.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& target) : target_(ResolveTarget(target)) {
        const auto slash = target_.find_last_of('/');
        folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
        const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string pattern = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) +
                              "." + name + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error(ErrnoText("cannot create a file in " + folder_, errno));
        temp_ = pattern;
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }

    int Fd() const { return fd_; }

    // Makes the written bytes durable and puts them in place of the target.
    void Commit() {
        struct stat old {};
        const mode_t mode = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? old.st_mode & 07777
                                                                                       : NewFileMode();
        if (::fchmod(fd_, mode) != 0) throw std::runtime_error(ErrnoText("cannot write " + target_, errno));
        if (::fsync(fd_) != 0) throw std::runtime_error(ErrnoText("cannot write " + target_, errno));
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw std::runtime_error(ErrnoText("cannot write " + target_, errno));
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            throw std::runtime_error(ErrnoText("cannot replace " + target_, errno));
        temp_.clear();
        // The rename itself must survive a power cut too. The file is in place already, so a
        // failure here is not a failed save.
        const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    // Saving over a symbolic link replaces the file it points to and keeps the link.
    static std::string ResolveTarget(const std::string& target) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char resolved[PATH_MAX];
            if (::realpath(target.c_str(), resolved)) return resolved;
        }
        return target;
    }

    std::string target_;
    std::string folder_;
    std::string temp_;
    int fd_ = -1;
};

void SetError(std::string* errorText, std::string text) {
    if (errorText) *errorText = std::move(text);
}

}  // namespace

int ArchiveProgress::RoundedPercent(std::uint64_t done, std::uint64_t total) {
    if (total == 0 || done >= total) return 100;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(done) * 100;
    auto q = static_cast<std::uint64_t>(scaled / total);
    const auto twiceRest = static_cast<unsigned __int128>(scaled % total) * 2;
    if (twiceRest > total || (twiceRest == total && (q & 1))) ++q;
    return static_cast<int>(q);
}

int ArchiveProgress::Update(std::uint64_t done) {
    const int percent = RoundedPercent(done, TotalProgress);
    if (percent <= lastPercent) return 0;
    lastPercent = percent;
    return percent;
}

bool TFileCompression::CompressWith7Zip(const std::string& archivePath, const std::vector<ArchiveInput>& entries,
                                        std::string* errorText) {
    SetError(errorText, {});
    try {
        if (archivePath.empty()) {
            SetError(errorText, "no archive name was given");
            return false;
        }
        if (entries.empty()) {
            SetError(errorText, "no files to put into " + archivePath);
            return false;
        }
        std::vector<sevenzip::WriterEntry> input;
        input.reserve(entries.size());
        for (const auto& e : entries) {
            if (e.name.empty()) {
                SetError(errorText, "an archive entry without a name cannot be written");
                return false;
            }
            input.push_back({e.name, {reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size()}});
        }

        ReplacementFile file(archivePath);
        std::uint64_t total = 0;
        for (const auto& e : entries) total += e.data.size();
        ArchiveProgress progress(total);
        sevenzip::WriteArchive(file.Fd(), input, [&](std::uint64_t done, std::uint64_t) {
            if (const int percent = progress.Update(done); percent && OnProgressChange) OnProgressChange(percent);
        });
        file.Commit();
        return true;
    } catch (const std::system_error& e) {
        SetError(errorText, std::string(e.what()));
    } catch (const std::bad_alloc&) {
        SetError(errorText, "not enough memory to write " + archivePath);
    } catch (const std::exception& e) {
        SetError(errorText, e.what());
    } catch (...) {
        SetError(errorText, "unknown error while writing " + archivePath);
    }
    return false;
}

bool TFileCompression::ExtractFileWith7Zip(const std::string& archivePath, std::vector<ArchiveEntry>& entries,
                                           std::string* errorText, const ExtractLimits& limits) {
    SetError(errorText, {});
    try {
        std::uint64_t total = 0;
        ArchiveProgress progress(0);
        const std::string fault = sevenzip::ReadArchive(
            archivePath, entries, limits, [&](std::uint64_t done, std::uint64_t size) {
                if (size != total) {
                    total = size;
                    progress = ArchiveProgress(size);
                }
                if (const int percent = progress.Update(done); percent && OnProgressChange) OnProgressChange(percent);
            });
        if (fault.empty()) return true;
        SetError(errorText, fault);
    } catch (const std::bad_alloc&) {
        SetError(errorText, "not enough memory to open " + archivePath);
    } catch (const std::exception& e) {
        SetError(errorText, e.what());
    } catch (...) {
        SetError(errorText, "unknown error while reading " + archivePath);
    }
    entries.clear();
    return false;
}

TFileCompression& FileCompression() {
    static TFileCompression service;
    return service;
}

}  // namespace ergolux
