// Writes a measurement file of a given size and shape, for the chart and report timings:
//   bench_make_measurement OUT.kiv PULSES even|jittered|constant
//   even      1 ms apart, gaussian energies around 12.5 µJ
//   jittered  1..5 ms apart at random, gaussian energies
//   constant  1 ms apart, one energy for every pulse (a flat line)

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data/energy.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.kiv PULSES even|jittered|constant\n", argv[0]);
        return 2;
    }
    const std::string shape = argv[3];
    const auto n = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    std::vector<float> energies(n);
    std::vector<double> times(n);
    std::mt19937_64 rng(20240611);
    std::normal_distribution<float> energy(12.5f, 0.25f);
    std::uniform_int_distribution<int> spacing(1000, 5000);
    std::uint64_t micros = 0;
    for (std::size_t i = 0; i < n; ++i) {
        energies[i] = shape == "constant" ? 12.5f : energy(rng);
        times[i] = 45453.375 + static_cast<double>(micros) / 86400e6;
        micros += shape == "jittered" ? static_cast<std::uint64_t>(spacing(rng)) : 1000;
    }
    ergolux::TEnergy m;
    m.AddValues(energies, times);
    m.Information().NameOfMeasurement = "bench " + shape;
    std::string error;
    if (!m.Save(argv[1], error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
