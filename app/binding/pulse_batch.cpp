/*
 * Keeps three parallel arrays of pulse fields, with the waiting pulses at indices [begin_, end_).
 * Filling, by Assign() or by the buffers and then Filled(), writes from index 0. Take() moves the
 * front forward and sets both indices back to 0 once the batch is empty.
 */
#include "binding/pulse_batch.h"

#include <algorithm>
#include <stdexcept>

namespace ergolux {

TPulseBatch::TPulseBatch(std::size_t capacity) { SetCapacity(capacity); }

void TPulseBatch::Take(std::size_t n) {
    // A request beyond the waiting count is cut to it: with 5 waiting, Take(8) hands over 5.
    n = std::min(n, Size());
    begin_ += n;
    takenTotal_ += n;
    // Going back to index 0 lets the next fill through the buffers, which start at data(), see an
    // empty batch.
    if (begin_ == end_) begin_ = end_ = 0;
}

void TPulseBatch::Assign(std::span<const float> energies, std::span<const double> times,
                         std::span<const std::uint8_t> negatives) {
    if (energies.size() != times.size() || energies.size() != negatives.size())
        throw std::invalid_argument("TPulseBatch::Assign: spans differ in length");
    // The batch is cleared before the resize, so SetCapacity() has no stale pulses to keep.
    begin_ = end_ = 0;
    if (energies.size() > Capacity()) SetCapacity(energies.size());
    std::copy(energies.begin(), energies.end(), energies_.begin());
    std::copy(times.begin(), times.end(), times_.begin());
    std::copy(negatives.begin(), negatives.end(), negatives_.begin());
    end_ = energies.size();
}

void TPulseBatch::Filled(std::size_t n) {
    if (!Empty()) throw std::logic_error("TPulseBatch::Filled: the batch still holds pulses");
    // n is cut to Capacity(), since only that many elements exist.
    end_ = std::min(n, Capacity());
}

void TPulseBatch::SetCapacity(std::size_t capacity) {
    // The waiting pulses move to the front first, so that a smaller capacity keeps them all.
    const std::size_t waiting = Size();
    std::copy(energies_.begin() + begin_, energies_.begin() + end_, energies_.begin());
    std::copy(times_.begin() + begin_, times_.begin() + end_, times_.begin());
    std::copy(negatives_.begin() + begin_, negatives_.begin() + end_, negatives_.begin());
    // The capacity never drops below the waiting count: with 10 waiting, a request for 4 gives 10.
    capacity = std::max(capacity, waiting);
    energies_.resize(capacity);
    times_.resize(capacity);
    negatives_.resize(capacity);
    begin_ = 0;
    end_ = waiting;
}

}  // namespace ergolux
