#include "normal_source.h"

#include <cmath>

namespace sorvik {

namespace {

// Edge of the base layer and the area of every layer, for 128 layers under exp(-x^2 / 2).
constexpr double kR = 3.442619855899;
constexpr double kArea = 9.91256303526217e-3;

double Density(double x) { return std::exp(-0.5 * x * x); }

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t SplitMix(uint64_t& seed) {
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

TNormalSource::TNormalSource(uint64_t seed) {
    for (auto& word : state_) word = SplitMix(seed);
    // Layer 0 is the base strip, [0, R] under the density plus the tail beyond R, drawn as one
    // rectangle of the same area; layer i >= 1 is [0, x_[i]] between the heights f_[i] and f_[i+1].
    x_[0] = kArea / Density(kR);
    x_[1] = kR;
    for (int i = 2; i < kLayers; ++i) x_[i] = std::sqrt(-2.0 * std::log(kArea / x_[i - 1] + Density(x_[i - 1])));
    x_[kLayers] = 0.0;
    for (int i = 0; i <= kLayers; ++i) f_[i] = Density(x_[i]);
}

uint64_t TNormalSource::NextBits() {
    const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

double TNormalSource::Uniform() { return (static_cast<double>(NextBits() >> 11) + 1.0) * 0x1.0p-53; }

double TNormalSource::Tail() {
    for (;;) {
        const double x = -std::log(Uniform()) / kR;
        const double y = -std::log(Uniform());
        if (y + y >= x * x) return kR + x;
    }
}

double TNormalSource::operator()() {
    for (;;) {
        // Bits 0-6 choose the layer, bit 7 the sign, bits 11-63 the position in the layer.
        const uint64_t bits = NextBits();
        const int layer = static_cast<int>(bits & (kLayers - 1));
        const bool negative = (bits & kLayers) != 0;
        const double z = static_cast<double>(bits >> 11) * 0x1.0p-53 * x_[layer];
        double value;
        if (z < x_[layer + 1]) {
            value = z;  // inside the part of the layer that lies wholly under the density
        } else if (layer == 0) {
            value = Tail();
        } else if (f_[layer] + Uniform() * (f_[layer + 1] - f_[layer]) < Density(z)) {
            value = z;  // in the wedge, under the density
        } else {
            continue;
        }
        return negative ? -value : value;
    }
}

}  // namespace sorvik
