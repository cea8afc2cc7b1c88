#pragma once
// A simulated meter of the driver library, plugged for the rest of the run so that everything can
// be seen and tried without hardware: it is found, connects and streams pulses as a meter under a
// firing laser would. Unplugged again when this object goes.

#include <string>

namespace ergolux {

class TSorvikDevice;

class TSimulatedMeter {
public:
    // Plugs the meter (serial number "SIM<pid>", tag "Simulated") and starts its stream.
    // Throws std::runtime_error when the library refuses either.
    TSimulatedMeter(TSorvikDevice& device, double rateHz, double energyMicroJ, double deviationPercent);
    ~TSimulatedMeter();
    TSimulatedMeter(const TSimulatedMeter&) = delete;
    TSimulatedMeter& operator=(const TSimulatedMeter&) = delete;

    int Id() const { return id_; }
    static constexpr const char* Tag = "Simulated";

private:
    TSorvikDevice& device_;
    int id_ = 0;
};

}  // namespace ergolux
