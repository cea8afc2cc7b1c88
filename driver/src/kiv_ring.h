// Fixed-size ring queue: preallocated, never allocates per item; when full the oldest item is
// dropped and counted. Not locked: its owner guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sorvik {

template <typename T>
class TKivRing {
public:
    explicit TKivRing(size_t capacity) : items_(new T[capacity]), capacity_(capacity) {}

    void Push(const T& item) {
        items_[write_] = item;
        write_ = Next(write_);
        if (count_ == capacity_) {
            read_ = Next(read_);
            ++dropped_;
        } else {
            ++count_;
        }
    }

    bool Take(T& item) {
        if (count_ == 0) return false;
        item = items_[read_];
        read_ = Next(read_);
        --count_;
        return true;
    }

    // Takes up to `max` of the oldest items, in order, handing them to `sink(items, n)` in at
    // most two contiguous runs (the ring may wrap). Returns how many were taken.
    template <typename Sink>
    size_t TakeMany(size_t max, Sink&& sink) {
        size_t taken = 0;
        while (taken < max && count_ > 0) {
            const size_t run = std::min({max - taken, count_, capacity_ - read_});
            sink(&items_[read_], run);
            read_ = (read_ + run) % capacity_;
            count_ -= run;
            taken += run;
        }
        return taken;
    }

    size_t Count() const { return count_; }
    size_t Capacity() const { return capacity_; }
    uint64_t Dropped() const { return dropped_; }

private:
    size_t Next(size_t index) const { return index + 1 == capacity_ ? 0 : index + 1; }

    std::unique_ptr<T[]> items_;
    size_t capacity_;
    size_t write_ = 0;
    size_t read_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace sorvik
