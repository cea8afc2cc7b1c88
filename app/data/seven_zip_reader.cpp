#include "data/seven_zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace ergolux::sevenzip {
namespace {

// Small reads keep the progress fine-grained over the compressed bytes; the decoder, not the
// system calls, dominates the time.
constexpr std::size_t kReadChunk = 64 * 1024;
// Decoded data is taken in slices so that progress is reported while a large entry is read.
constexpr std::size_t kDataSlice = 256 * 1024;

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The source libarchive reads from: the archive file itself, in chunks, with seeking.
struct Source {
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t bytesRead = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kReadChunk);
};

la_ssize_t ReadCallback(archive* a, void* data, const void** block) {
    auto* src = static_cast<Source*>(data);
    for (;;) {
        const ssize_t n = ::read(src->fd, src->buffer.data(), src->buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        src->bytesRead += static_cast<std::uint64_t>(n);
        *block = src->buffer.data();
        return n;
    }
}

la_int64_t SeekCallback(archive* a, void* data, la_int64_t offset, int whence) {
    auto* src = static_cast<Source*>(data);
    const off_t pos = ::lseek(src->fd, offset, whence);
    if (pos < 0) {
        archive_set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
    }
    return pos;
}

la_int64_t SkipCallback(archive* a, void* data, la_int64_t request) {
    auto* src = static_cast<Source*>(data);
    const off_t here = ::lseek(src->fd, 0, SEEK_CUR);
    if (here < 0) return 0;  // libarchive then reads instead of skipping
    const la_int64_t room = std::max<la_int64_t>(0, static_cast<la_int64_t>(src->size) - here);
    const la_int64_t step = std::min(request, room);
    if (::lseek(src->fd, step, SEEK_CUR) < 0) {
        archive_set_error(a, errno, "%s", std::strerror(errno));
        return ARCHIVE_FATAL;
    }
    return step;
}

// 7z stores names in UTF-16; libarchive hands them out in the calling thread's locale and drops
// those it cannot convert. A UTF-8 locale for this thread, for the length of one read, keeps every
// name whatever locale the process runs in.
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (utf8_) previous_ = ::uselocale(utf8_);
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;
    ~ScopedUtf8Locale() {
        if (utf8_) {
            ::uselocale(previous_);
            ::freelocale(utf8_);
        }
    }

private:
    locale_t utf8_;
    locale_t previous_ = LC_GLOBAL_LOCALE;
};

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Damaged(const std::string& file, archive* a) {
    const char* why = archive_error_string(a);
    return file + ": the archive is damaged or uses an unsupported method (" + (why ? why : "unknown error") + ")";
}

std::uint64_t ReadLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Checks the signature header ourselves: it gives clearer reasons than the library for the
// commonest faults (not an archive at all, a file cut short) before anything is decoded.
std::string CheckSignatureHeader(int fd, std::uint64_t fileSize, const std::string& file) {
    unsigned char s[32];
    ssize_t got = 0;
    while (got < 32) {
        const ssize_t n = ::pread(fd, s + got, 32 - got, got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return file + ": " + std::strerror(errno);
        if (n == 0) break;
        got += n;
    }
    static const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (got < 6 || std::memcmp(s, kSignature, 6) != 0) return file + ": not a 7z archive";
    if (got < 32) return file + ": the archive is truncated";
    if (s[6] != 0) return file + ": unsupported 7z format version";
    if (lzma_crc32(s + 12, 20, 0) != ReadLe(s + 8, 4)) return file + ": the archive header is damaged";
    const std::uint64_t offset = ReadLe(s + 12, 8);
    const std::uint64_t size = ReadLe(s + 20, 8);
    if (offset > fileSize || size > fileSize || 32 + offset + size > fileSize)
        return file + ": the archive is truncated";
    return {};
}

}  // namespace

std::uint64_t DefaultReadBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

std::string ReadArchive(const std::string& path, std::vector<ArchiveEntry>& entries, const ExtractLimits& limits,
                        const std::function<void(std::uint64_t done, std::uint64_t total)>& onBytesDone,
                        bool* outOfMemory) {
    entries.clear();
    bool memoryShortage = false;
    if (outOfMemory == nullptr) outOfMemory = &memoryShortage;
    *outOfMemory = false;
    const std::string file = BaseName(path);
    const std::uint64_t budget = limits.maxTotalBytes ? limits.maxTotalBytes : DefaultReadBudget();

    Source src;
    src.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (src.fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
    FdCloser closer{src.fd};
    struct stat st {};
    if (::fstat(src.fd, &st) != 0) return "cannot open " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "cannot open " + path + ": not a regular file";
    src.size = static_cast<std::uint64_t>(st.st_size);
    if (std::string fault = CheckSignatureHeader(src.fd, src.size, file); !fault.empty()) return fault;

    const ScopedUtf8Locale utf8;
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    if (!a) {
        *outOfMemory = true;
        return "not enough memory to open " + path;
    }
    archive_read_support_format_7zip(a.get());
    archive_read_set_read_callback(a.get(), ReadCallback);
    archive_read_set_seek_callback(a.get(), SeekCallback);
    archive_read_set_skip_callback(a.get(), SkipCallback);
    archive_read_set_callback_data(a.get(), &src);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) return Damaged(file, a.get());

    auto fail = [&entries](std::string reason) {
        entries.clear();
        entries.shrink_to_fit();
        return reason;
    };
    auto failForMemory = [&](std::string reason) {
        *outOfMemory = true;
        return fail(std::move(reason));
    };

    std::uint64_t entryCount = 0;
    std::uint64_t taken = 0;
    for (;;) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(Damaged(file, a.get()));
        if (++entryCount > limits.maxEntries)
            return fail(file + ": the archive holds more than " + std::to_string(limits.maxEntries) + " entries");
        if (archive_entry_filetype(e) != AE_IFREG) continue;

        ArchiveEntry out;
        const char* utf8 = archive_entry_pathname_utf8(e);
        const char* raw = utf8 ? utf8 : archive_entry_pathname(e);
        out.name = raw ? raw : "";

        const bool sized = archive_entry_size_is_set(e) != 0;
        const auto announced = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
        if (sized && announced > budget - taken)
            return failForMemory(file + ": entry " + out.name + " holds " + std::to_string(announced) +
                                 " bytes, more than the " + std::to_string(budget - taken) + " bytes left for reading");
        try {
            out.data.resize(sized ? announced : 0);
            std::size_t filled = 0;
            for (;;) {
                if (filled == out.data.size()) {
                    // A full buffer: the end of an entry of known size (checked without growing
                    // the buffer), or an entry without a size that grows within the budget.
                    const std::uint64_t room = budget - taken - filled;
                    if (sized || room == 0) {
                        char probe;
                        const la_ssize_t n = archive_read_data(a.get(), &probe, 1);
                        if (n < 0) return fail(Damaged(file, a.get()));
                        if (n == 0) break;
                        if (!sized)
                            return failForMemory(file + ": entry " + out.name +
                                                 " is larger than the memory allowed for reading");
                        return fail(file + ": entry " + out.name +
                                    " holds more than it announced; the archive is damaged");
                    }
                    out.data.resize(filled + std::min<std::uint64_t>(room, kDataSlice));
                }
                const std::size_t want = std::min(kDataSlice, out.data.size() - filled);
                const la_ssize_t n = archive_read_data(a.get(), out.data.data() + filled, want);
                if (n < 0) return fail(Damaged(file, a.get()));
                if (n == 0) break;
                filled += static_cast<std::size_t>(n);
                if (onBytesDone) onBytesDone(std::min(src.bytesRead, src.size), src.size);
            }
            if (sized && filled != announced)
                return fail(file + ": entry " + out.name + " is shorter than announced; the archive is damaged");
            out.data.resize(filled);
            taken += filled;
            entries.push_back(std::move(out));
        } catch (const std::bad_alloc&) {
            return failForMemory("not enough memory to open " + path);
        }
    }
    if (onBytesDone) onBytesDone(src.size, src.size);
    return {};
}

}  // namespace ergolux::sevenzip
