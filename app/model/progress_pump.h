#pragma once
// Keeps pulses flowing while a measurement is being saved. Saving a long recording takes seconds;
// the meter's pulses must be taken from the library's queue meanwhile, or they are lost when the
// queue is full. A save made through Save(..., pump = true) turns the event loop once (user input
// excluded) at each of its progress reports, which the model passes here.
//
// Main thread only. The events handled meanwhile may append to the measurement being saved: the
// save writes the pulses there were when it began.

#include <string>

namespace ergolux {

class TEnergy;

class TProgressPump {
public:
    // measurement.Save(path, errorText), pumping events at its progress reports when pump holds.
    bool Save(TEnergy& measurement, const std::string& path, std::string& errorText, bool pump);
    // A progress report of a listed measurement.
    void Progress() const;

private:
    bool pumping_ = false;
};

}  // namespace ergolux
