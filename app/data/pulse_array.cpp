#include "data/pulse_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace ergolux::pulse_array_detail {

namespace {

// Huge-page advice pays off only for arrays of several huge pages.
constexpr std::size_t kHugePageAdviceBytes = std::size_t{8} << 20;

}  // namespace

std::size_t PageRounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void* Grow(void* data, std::size_t oldBytes, std::size_t newBytes) {
    void* p = data == nullptr ? ::mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                              : ::mremap(data, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (newBytes >= kHugePageAdviceBytes) ::madvise(p, newBytes, MADV_HUGEPAGE);  // advice only
    return p;
}

void Release(void* data, std::size_t bytes) {
    if (data != nullptr) ::munmap(data, bytes);
}

}  // namespace ergolux::pulse_array_detail
