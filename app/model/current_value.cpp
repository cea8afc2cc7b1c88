#include "model/current_value.h"

#include <algorithm>

namespace ergolux {

int TCurrentValue::AverageCountForIndex(int index) {
    static constexpr int counts[] = {1, 2, 5, 10};
    return (index >= 0 && index <= 3) ? counts[index] : 10;
}

void TCurrentValue::Add(double energy) {
    lastEnergy_ = energy;
    if (next_ >= length_) next_ = 0;
    buffer_[static_cast<std::size_t>(next_++)] = energy;
    if (filled_ < length_) ++filled_;
}

void TCurrentValue::AddRun(std::span<const float> energies) {
    // Only the last pulses of a run stay in the buffer, and the mean does not depend on where in
    // the ring they lie: adding those is adding all.
    const std::size_t keep = std::min(energies.size(), static_cast<std::size_t>(length_));
    for (const float energy : energies.last(keep)) Add(energy);
}

double TCurrentValue::Average() const {
    if (filled_ < length_) return -1.0;
    double sum = 0.0;
    for (int i = 0; i < length_; ++i) sum += buffer_[static_cast<std::size_t>(i)];
    return sum / length_;
}

void TCurrentValue::Reset(int averageCount) {
    length_ = std::clamp(averageCount, 1, static_cast<int>(buffer_.size()));
    filled_ = 0;
    next_ = 0;
}

}  // namespace ergolux
