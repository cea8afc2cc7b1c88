#pragma once
// Allocator of the pulse arrays of a measurement. Arrays of millions of pulses are allocated in
// blocks aligned to 2 MiB and offered to the kernel for transparent huge pages: loading or
// importing a long measurement then takes a few hundred page faults instead of tens of
// thousands. Smaller arrays come from the ordinary allocator.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace ergolux {

template <typename T>
class PulseArrayAllocator {
public:
    using value_type = T;

    PulseArrayAllocator() = default;
    template <typename U>
    PulseArrayAllocator(const PulseArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (!isLarge(n)) return std::allocator<T>().allocate(n);
        if (n > static_cast<std::size_t>(-1) / sizeof(T) - kHugePage) throw std::bad_array_new_length();
        const std::size_t bytes = roundedBytes(n);
        void* p = std::aligned_alloc(kHugePage, bytes);
        if (p == nullptr) throw std::bad_alloc();
        ::madvise(p, bytes, MADV_HUGEPAGE);  // only advice: without huge pages all still works
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (isLarge(n))
            std::free(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    template <typename U>
    bool operator==(const PulseArrayAllocator<U>&) const noexcept { return true; }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static bool isLarge(std::size_t n) { return n >= 2 * kHugePage / sizeof(T); }
    static std::size_t roundedBytes(std::size_t n) { return (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace ergolux
