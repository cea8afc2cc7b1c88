/*
 * Redirects file descriptor 2 into an unnamed temporary file while the object lives. The
 * constructor swaps the descriptor, Take() restores it and reads back everything written, and the
 * destructor calls Take() and passes what it got to Write(). After Take() both descriptors are -1,
 * so a later Take() returns "" and the destructor writes nothing.
 */
#include "output/standard_error_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ergolux {

namespace {

// An unnamed file in the temporary folder ($TMPDIR, else /tmp); -1 when none can be made.
int UnnamedTemporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, removed at once.
    std::string path = std::string(dir) + "/ergolux-stderr-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

}  // namespace

TStandardErrorCapture::TStandardErrorCapture() {
    // Flushing first sends text already buffered by stdio to the real standard error rather than
    // into the file.
    std::fflush(stderr);
    capture_ = UnnamedTemporaryFile();
    if (capture_ < 0) return;
    // Duplicates from descriptor 3 upward, so the saved copy can never land on 0, 1 or 2.
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(capture_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        ::close(capture_);
        // On any failure nothing stays redirected, and Take() returns "" because capture_ is
        // negative.
        saved_ = capture_ = -1;
    }
}

TStandardErrorCapture::~TStandardErrorCapture() { Write(Take()); }

std::string TStandardErrorCapture::Take() {
    if (capture_ < 0) return {};
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // pread from offset 0 reads from the file's start, although the writes have left the
        // shared offset at its end.
        const ssize_t n = ::pread(capture_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    ::close(capture_);
    saved_ = capture_ = -1;
    return text;
}

void TStandardErrorCapture::Write(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace ergolux
