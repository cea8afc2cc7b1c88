// Normally distributed random numbers for the simulated meter, fast enough for millions of
// pulses a second: the ziggurat method (Marsaglia and Tsang, 128 layers) over xoshiro256**.
// The standard library's polar method over a Mersenne twister took most of a fast stream's time.
#pragma once

#include <array>
#include <cstdint>

namespace sorvik {

class TNormalSource {
public:
    explicit TNormalSource(uint64_t seed);

    // A standard normal deviate (mean 0, standard deviation 1).
    double operator()();

private:
    uint64_t NextBits();  // 64 uniformly distributed random bits
    double Uniform();  // in (0, 1]
    double Tail();     // beyond the base layer's edge

    static constexpr int kLayers = 128;
    std::array<uint64_t, 4> state_{};
    std::array<double, kLayers + 1> x_{};  // layer edges, x_[1] = R down to x_[kLayers] = 0
    std::array<double, kLayers + 1> f_{};  // the density exp(-x^2 / 2) at each edge
};

}  // namespace sorvik
