#include "data/pulse_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ergolux {

namespace {

// Huge-page advice pays off only for arrays of several huge pages.
constexpr std::size_t kHugePageAdviceBytes = std::size_t{8} << 20;

std::size_t pageRounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

PulseArray::~PulseArray() {
    if (data_ != nullptr) ::munmap(data_, capacityBytes_);
}

void PulseArray::reserve(std::size_t n) {
    if (n <= capacity()) return;
    if (n > (static_cast<std::size_t>(-1) >> 1) / sizeof(double)) throw std::bad_alloc();
    const std::size_t bytes = pageRounded(n * sizeof(double));
    void* p = data_ == nullptr ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : ::mremap(data_, capacityBytes_, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (bytes >= kHugePageAdviceBytes) ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only
    data_ = static_cast<double*>(p);
    capacityBytes_ = bytes;
}

void PulseArray::resize(std::size_t n) {
    reserve(n);
    // Pages past the old size may hold values from before a shrink: clear what becomes visible.
    if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(double));
    size_ = n;
}

}  // namespace ergolux
