#pragma once
// Synthetic pulses for trying the program without a meter: at every tick of a 1 ms timer, 5001
// values, each the one before plus a random whole step from -5 to +5 (the first of an empty
// series 1.0), are appended to the main measurement with the current time.
//
// Main thread only (the timer fires there).

#include <QTimer>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace ergolux {

class TEnergy;

class TSyntheticSource {
public:
    // target: the measurement to fill (the main measurement), null when there is none.
    explicit TSyntheticSource(std::function<TEnergy*()> target);

    void Start() { timer_.start(); }
    void Stop() { timer_.stop(); }
    bool Running() const { return timer_.isActive(); }

    // One tick. A failure (no measurement, an exception while appending) ends the tick and is
    // raised as OnFailure with its text.
    void NewSynthValue();

    std::function<void(const std::string& what)> OnFailure;
    // Raised after each tick's values were appended: the measurement, its index of the first
    // value and their count.
    std::function<void(TEnergy& measurement, std::int32_t first, std::int32_t count)> OnAppended;

private:
    std::function<TEnergy*()> target_;
    std::mt19937 random_{std::random_device{}()};
    QTimer timer_;
};

}  // namespace ergolux
