#pragma once
// The current value shown beside the chart and on the gauge: the latest pulse, the mean of the
// last 1, 2, 5 or 10 pulses, and the warning a pulse with the negative flag raises for five ticks
// of the model's 200 ms timer.

#include <array>
#include <span>

namespace ergolux {

class TCurrentValue {
public:
    // The number of pulses averaged for an averaging index: 0 -> 1, 1 -> 2, 2 -> 5, 3 -> 10;
    // an index outside 0..3 (a hand-edited settings file) counts as 3.
    static int AverageCountForIndex(int index);

    // Takes a pulse's energy.
    void Add(double energy);
    // Takes a run of pulses, oldest first: the same as Add for each of them.
    void AddRun(std::span<const float> energies);
    double LastEnergy() const { return lastEnergy_; }
    // Mean of the last AverageCount pulses; -1 until that many arrived since the last reset.
    double Average() const;
    int AverageCount() const { return length_; }
    // Empties the average and sets how many pulses it takes (1, 2, 5 or 10).
    void Reset(int averageCount);

    // A pulse with the negative flag: the warning holds for the next five ticks.
    void StartWarning() { warningTicks_ = kWarningTicks; }
    void Tick() {
        if (warningTicks_ > 0) --warningTicks_;
    }
    bool Warning() const { return warningTicks_ > 0; }

private:
    static constexpr int kWarningTicks = 5;

    double lastEnergy_ = 0.0;
    std::array<double, 10> buffer_{};
    int length_ = 10;
    int next_ = 0;
    int filled_ = 0;
    int warningTicks_ = 0;
};

}  // namespace ergolux
