#include "data/pulse_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

// The sanitizers follow mmap and munmap but not mremap: their builds grow an array by copying.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ERGOLUX_PULSE_ARRAY_COPIES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ERGOLUX_PULSE_ARRAY_COPIES 1
#endif
#endif

namespace ergolux::pulse_array_detail {

namespace {

// Arrays of a huge page or more start on a huge-page boundary and are advised to use huge pages:
// filling a loaded measurement then takes one page fault per 2 MiB instead of one per 4 KiB.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* MapAligned(std::size_t bytes) {
    if (bytes < kHugePage) return ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const std::size_t span = bytes + kHugePage;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return raw;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = aligned + bytes;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

std::size_t PageRounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void* Grow(void* data, std::size_t keepBytes, std::size_t oldBytes, std::size_t newBytes) {
#ifdef ERGOLUX_PULSE_ARRAY_COPIES
    void* p = MapAligned(newBytes);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (data != nullptr) {
        std::memcpy(p, data, keepBytes);
        Release(data, oldBytes);
    }
#else
    (void)keepBytes;
    void* p = data == nullptr ? MapAligned(newBytes) : ::mremap(data, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
#endif
    if (newBytes >= kHugePage) ::madvise(p, newBytes, MADV_HUGEPAGE);  // advice only
    return p;
}

void Release(void* data, std::size_t bytes) {
    if (data == nullptr) return;
    // AddressSanitizer does not forget the marks of unmapped memory: clear them for whoever maps
    // these addresses next.
    ASAN_UNPOISON_MEMORY_REGION(data, bytes);
    ::munmap(data, bytes);
}

}  // namespace ergolux::pulse_array_detail
