#pragma once
// The measuring state machine: starting a measurement on the main measurement (asking before it
// is continued with another meter or scaling factor), recording each pulse into it with the
// auto-stop limit of its information record, and stopping.
//
//   idle --Start, accepted--> running --AutoStopMode 1, limit reached--> paused (question open)
//   paused --OK--> running;  paused --Cancel--> idle
//   running --Stop, or AutoStopMode >= 2 and limit reached (saved first)--> idle
//
// Pulses come in runs (PlanRun, RecordRun; a single pulse is a run of one): a run is recorded in
// one step up to the pulse that reaches a limit, which is a run of its own whose recording is
// followed by ReachLimit, so that every limit is met exactly however the pulses are batched.
//
// Main thread only. A question runs a nested event loop, so the recording of pulses may run
// inside ReachLimit; the shot counter (pause) and the max-shot-reached flag (stop) keep nested
// pulses from recording or stopping twice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ergolux {

class ISound;
class IUserInterface;
class TEnergy;
class TMeasurementList;
class TSafetySaver;
class TSyntheticSource;

// How the next pulses of a batch are to be treated, and how many of them alike.
struct TRunPlan {
    // Pulses that go the same way (at least one when any are available).
    std::size_t count = 0;
    bool record = false;   // appended to the main measurement (RecordRun)
    bool reported = true;  // observers hear of them; false for pulses after a reached stop limit
    // The run is the one pulse that reaches the auto-stop or the record limit: once it is
    // recorded and announced, ReachLimit carries out what the limit asks for.
    bool reachesLimit = false;
};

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

    // How the next of `available` pulses are treated. A run planned for recording goes to
    // RecordRun; one that reaches a limit then to ReachLimit.
    TRunPlan PlanRun(std::size_t available) const;
    struct TRunResult {
        enum Kind { Recorded, OutOfMemory, Failed } kind = Recorded;
        TEnergy* measurement = nullptr;  // where the run went (Recorded)
        std::int32_t first = 0;          // its index of the run's first pulse (Recorded)
        std::string failure;             // why nothing was appended (Failed)
    };
    // Appends a run planned by PlanRun and counts it towards the limits, in one step that runs no
    // event loop and raises nothing: the caller announces the pulses and, for a failure, calls
    // ReportFailure once it is done with the run's pulses. OutOfMemory and Failed append nothing;
    // after OutOfMemory the run's first pulse goes to RecordMakingRoom.
    TRunResult RecordRun(std::span<const float> energies, std::span<const double> times);
    // Records one pulse for which memory ran short: the memory-shortage save (OnOutOfMemory)
    // writes the series away and empties it first, running the event loop. Recorded with a null
    // measurement when measuring stopped or another measurement became the main one meanwhile;
    // Failed when no room could be made.
    TRunResult RecordMakingRoom(float energy, double time);
    // After the pulse of a run planned with reachesLimit was recorded into m: the pause question,
    // or the stop with its melody and automatic save, or the stop at the record limit. Runs the
    // event loop; a failure is reported and stops measuring.
    void ReachLimit(TEnergy& m);
    // Stops measuring because a pulse could not be recorded: logs it and warns the user.
    void ReportFailure(const std::string& what);
    // Logs, once per run of them, that pulses came after the stop limit was reached.
    void ReportBeyondStopLimit();

    // Stops measuring once this many pulses were recorded since it started (0: no limit). Unlike
    // the record's auto-stop, reaching it neither plays the melody nor saves automatically.
    void SetRecordLimit(std::int64_t pulses) { recordLimit_ = pulses > 0 ? pulses : 0; }
    std::int64_t RecordedSinceStart() const { return recordedSinceStart_; }

    // Raised when measuring is switched off.
    std::function<void()> OnFinished;
    // Raised when measuring is about to be switched off, while Measuring() still holds.
    std::function<void()> OnStopping;
    // Raised when a pulse cannot be appended for want of memory; expected to make room (the
    // memory-shortage save). It may run the event loop.
    std::function<void()> OnOutOfMemory;

private:
    bool recordLimitReached() const { return recordLimit_ > 0 && recordedSinceStart_ >= recordLimit_; }

    TMeasurementList& measurements_;
    IUserInterface& ui_;
    ISound& sound_;
    TSafetySaver& safetySaver_;
    TSyntheticSource& synthetic_;
    bool measuring_ = false;
    bool maxShotReached_ = false;
    bool recordingFailed_ = false;  // a pulse could not be recorded; the stop is being reported
    bool makingRoom_ = false;       // the memory-shortage save for a pulse is running
    std::int64_t recordLimit_ = 0;
    std::int64_t recordedSinceStart_ = 0;
};

}  // namespace ergolux
