#pragma once
// The measuring state machine: starting a measurement on the main measurement (asking before it
// is continued with another meter or scaling factor), recording each pulse into it with the
// auto-stop limit of its information record, and stopping.
//
//   idle --Start, accepted--> running --AutoStopMode 1, limit reached--> paused (question open)
//   paused --OK--> running;  paused --Cancel--> idle
//   running --Stop, or AutoStopMode >= 2 and limit reached (saved first)--> idle
//
// Main thread only. A question runs a nested event loop, so Record may run inside itself; the
// shot counter (pause) and the max-shot-reached flag (stop) keep nested pulses from recording or
// stopping twice.

#include <functional>
#include <string>

namespace ergolux {

class ISound;
class IUserInterface;
class TMeasurementList;
class TSafetySaver;
class TSyntheticSource;

class TMeasuringControl {
public:
    TMeasuringControl(TMeasurementList& measurements, IUserInterface& ui, ISound& sound, TSafetySaver& safetySaver,
                      TSyntheticSource& synthetic);

    bool Measuring() const { return measuring_; }

    // Starts measuring into the main measurement, which takes the connected meter's serial number
    // and scaling factor. Without a main measurement, or when the user refuses to continue a
    // measurement of another meter or scaling factor, nothing starts.
    void Start(const std::string& serialNumber, double scaleFactor);
    // Stops measuring (the automatic save and the synthetic values with it) and raises OnFinished.
    void Stop();

    // Records a pulse into the main measurement while measuring, counting it towards the
    // auto-stop limit. False when it came after the stop limit was reached: it is dropped before
    // anyone hears of it.
    bool Record(float energy, double time);

    // Raised when measuring is switched off.
    std::function<void()> OnFinished;

private:
    void stopBecauseOf(const std::string& what);

    TMeasurementList& measurements_;
    IUserInterface& ui_;
    ISound& sound_;
    TSafetySaver& safetySaver_;
    TSyntheticSource& synthetic_;
    bool measuring_ = false;
    bool maxShotReached_ = false;
    bool recordingFailed_ = false;  // a pulse could not be recorded; the stop is being reported
};

}  // namespace ergolux
