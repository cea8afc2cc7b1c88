#pragma once
// One array of a measurement (energies or times). A recording can reach hundreds of millions of
// pulses, and it is appended to on the thread that also drains the meter's queue: growing a
// std::vector copies the whole array (a quarter of a second at ten million pulses), long enough
// for the driver's queue to overflow at high rates. This array lives in its own memory mapping
// instead and grows with mremap, which moves page tables rather than bytes, so an append never
// stalls for longer than a system call however long the measurement is. Capacity that was never
// written costs address space only: the system gives a page memory when it is first written.
//
// AddressSanitizer knows nothing of a mapping the program made itself, so in a build with it the
// array marks the capacity past its elements as unaddressable (reads and writes beyond the end
// are reported as they would be for a vector), and grows by copying into a new mapping instead of
// mremap, which the sanitizers do not follow. Outside such a build the marks compile to nothing.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <new>
#include <utility>

namespace ergolux {

namespace pulse_array_detail {
// The mapping behind an array: Grow() enlarges it (the bytes may move; the first keepBytes are
// kept), Release() unmaps it.
void* Grow(void* data, std::size_t keepBytes, std::size_t oldBytes, std::size_t newBytes);
void Release(void* data, std::size_t bytes);
std::size_t PageRounded(std::size_t bytes);
}  // namespace pulse_array_detail

template <typename T>
class PulseArray {
public:
    PulseArray() = default;
    ~PulseArray() { pulse_array_detail::Release(data_, capacityBytes_); }
    PulseArray(const PulseArray&) = delete;
    PulseArray& operator=(const PulseArray&) = delete;
    PulseArray(PulseArray&& other) noexcept { swap(other); }
    PulseArray& operator=(PulseArray&& other) noexcept {
        PulseArray(std::move(other)).swap(*this);
        return *this;
    }
    void swap(PulseArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacityBytes_, other.capacityBytes_);
        std::swap(open_, other.open_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacityBytes_ / sizeof(T); }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    T operator[](std::size_t i) const { return data_[i]; }
    T front() const { return data_[0]; }
    T back() const { return data_[size_ - 1]; }

    // Makes room for n elements; the data may move (as with a vector). Throws std::bad_alloc.
    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        if (n > (static_cast<std::size_t>(-1) >> 1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = pulse_array_detail::PageRounded(n * sizeof(T));
        data_ = static_cast<T*>(pulse_array_detail::Grow(data_, open_ * sizeof(T), capacityBytes_, bytes));
        capacityBytes_ = bytes;
        ASAN_POISON_MEMORY_REGION(data_ + open_, capacityBytes_ - open_ * sizeof(T));
    }
    // Room for n more elements past the end, for the caller to write before commit(n): nothing
    // is cleared, since the caller overwrites it anyway. Throws std::bad_alloc.
    T* appendSpace(std::size_t n) {
        reserve(size_ + n);
        if (size_ + n > open_) {
            ASAN_UNPOISON_MEMORY_REGION(data_ + open_, (size_ + n - open_) * sizeof(T));
            open_ = size_ + n;
        }
        return data_ + size_;
    }
    // Makes n elements written through appendSpace() part of the array; room it gave beyond them
    // is closed again.
    void commit(std::size_t n) {
        size_ += n;
        if (open_ > size_) {
            ASAN_POISON_MEMORY_REGION(data_ + size_, (open_ - size_) * sizeof(T));
            open_ = size_;
        }
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacityBytes_ = 0;
    std::size_t open_ = 0;  // elements addressable from the start: size_, or more after appendSpace()
};

}  // namespace ergolux
