#pragma once
// TPulseBatch: pulses taken from the driver library's queue and not yet handed over, oldest first.
//
// The binding takes pulses in batches (one library call for up to Capacity() pulses) and hands
// the batch to its owner, who takes pulses off its front as it deals with them. A handler may run
// a nested event loop (a question to the user) in the middle of a batch; the binding's drains that
// run inside that loop hand over what the outer handler has not taken yet before they take newer
// pulses from the library, so pulses reach the owner in the order the meter measured them, each
// once. The rule for a handler therefore is: Take() the pulses it has dealt with before it calls
// anything that may run the event loop, and read the batch again afterwards (the spans of before
// may point at other pulses by then).
//
// Main thread only, like the binding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ergolux {

class TPulseBatch {
public:
    explicit TPulseBatch(std::size_t capacity = 0);

    std::size_t Capacity() const { return energies_.size(); }
    // Pulses waiting to be handed over.
    std::size_t Size() const { return end_ - begin_; }
    bool Empty() const { return begin_ == end_; }

    // The waiting pulses: energy in microjoules, time a date-time, negative 1 when the meter sent
    // the energy negative.
    std::span<const float> Energies() const { return {energies_.data() + begin_, Size()}; }
    std::span<const double> Times() const { return {times_.data() + begin_, Size()}; }
    std::span<const std::uint8_t> Negatives() const { return {negatives_.data() + begin_, Size()}; }

    // Hands over the first n waiting pulses (all of them when n is larger).
    void Take(std::size_t n);
    // Pulses handed over since the batch was created.
    std::uint64_t TakenTotal() const { return takenTotal_; }

    // --- filling (the binding; tests) -------------------------------------------------------
    // Replaces the content by these pulses (spans of equal length), growing the capacity when
    // needed.
    void Assign(std::span<const float> energies, std::span<const double> times,
                std::span<const std::uint8_t> negatives);
    // Arrays of Capacity() elements to copy pulses into, while the batch is empty; then Filled(n)
    // makes the first n of them the waiting pulses.
    float* EnergyBuffer() { return energies_.data(); }
    double* TimeBuffer() { return times_.data(); }
    std::uint8_t* NegativeBuffer() { return negatives_.data(); }
    void Filled(std::size_t n);
    // Changes the capacity; the waiting pulses are kept.
    void SetCapacity(std::size_t capacity);

private:
    std::vector<float> energies_;
    std::vector<double> times_;
    std::vector<std::uint8_t> negatives_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t takenTotal_ = 0;
};

}  // namespace ergolux
