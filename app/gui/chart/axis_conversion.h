#pragma once
// Between the main chart's x values and a measurement's 1-based pulse numbers. In the pulse-based
// mode x is the pulse number. In the time-based mode x is the time since the first pulse, in days:
// pulse p stands at Times[p - 1] - Times[0], and an x belongs to the pulse at or before it (the
// pulse it reaches exactly, when it does).
//
// Every position is kept within the series in the time-based mode (a pulse number below 1 or
// above the count stands at the first or last pulse); an empty series has no times, so every
// pulse stands at 0 and x gives pulse 0.
//
// Reads the measurement's arrays: on the thread that appends to it (the main thread), or under
// its data lock.

#include <cstdint>

namespace ergolux {

class TEnergy;

struct TAxisConversion {
    // The x of pulse number p (a pulse-based x is p itself, also beyond the series).
    static double PulseToX(const TEnergy& measurement, double p, bool timeBased);
    // The pulse number of an x (a pulse-based x rounded to the nearest integer).
    static std::int32_t XToPulse(const TEnergy& measurement, double x, bool timeBased);
    // The x of the series' last pulse; 0 for an empty series.
    static double LastX(const TEnergy& measurement, bool timeBased);
};

}  // namespace ergolux
