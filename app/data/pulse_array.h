#pragma once
// One array of a measurement (energies, times or pulse numbers). A recording can reach tens of
// millions of pulses, and it is appended to on the thread that also drains the meter's queue:
// growing a std::vector copies the whole array (a quarter of a second at ten million pulses),
// long enough for the driver's queue to overflow at high rates. This array lives in its own
// memory mapping instead and grows with mremap, which moves page tables rather than bytes, so an
// append never stalls for longer than a system call however long the measurement is.

#include <cstddef>
#include <utility>

namespace ergolux {

class PulseArray {
public:
    PulseArray() = default;
    ~PulseArray();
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
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacityBytes_ / sizeof(double); }
    double* data() { return data_; }
    const double* data() const { return data_; }
    double& operator[](std::size_t i) { return data_[i]; }
    double operator[](std::size_t i) const { return data_[i]; }
    double front() const { return data_[0]; }
    double back() const { return data_[size_ - 1]; }

    // Makes room for n elements; the data may move (as with a vector). Throws std::bad_alloc.
    void reserve(std::size_t n);
    // Sets the size; new elements read 0. Grows the capacity to exactly n when needed: callers
    // that append reserve ahead with their own growth policy.
    void resize(std::size_t n);

private:
    double* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacityBytes_ = 0;
};

}  // namespace ergolux
