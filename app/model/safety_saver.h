#pragma once
// The safety copies of a recording, none of which is the user's own save:
//  - the automatic save: every AutoSaveInterval minutes while measuring (and at a stop-type
//    auto-stop), the main measurement is written to "<data folder>/AutoSave.kiv"; it keeps its
//    file name and its unsaved state;
//  - memory-shortage saves: the main measurement is written beside its file (or into the data
//    folder) under a numbered name and emptied, so that acquisition goes on into an empty series;
//  - recovery: while measuring, a marker beside the automatic save holds this process's id; found
//    at the next start with its process gone, it means the last run ended while measuring, and the
//    automatic save is offered back.
// Each program that may run beside another on the same data folder gives its automatic save a
// name of its own (SetAutoSaveName), so that none overwrites or deletes another's file or marker;
// a failed automatic save is shown to the user once, until one succeeds again.
//
// Main thread only (its timer fires there).

#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ergolux {

class IUserInterface;
class TEnergy;
class TMeasurementList;
class TProgressPump;

class TSafetySaver {
public:
    TSafetySaver(TMeasurementList& measurements, IUserInterface& ui, TProgressPump& pump);

    // The period of the automatic save: at least one minute, at most what the timer can count.
    void SetIntervalMinutes(long long minutes);
    int IntervalMs() const { return timer_.interval(); }

    // Path of the automatic save, without extension ("<data folder>/AutoSave").
    std::string AutoSavePath() const;
    // Another name than "AutoSave" for the automatic save and its marker.
    void SetAutoSaveName(std::string name) { autoSaveName_ = std::move(name); }

    // Measuring started: the timer runs, nothing is saved yet, the marker is written.
    void MeasuringStarted();
    // Measuring stopped (or the model closes while measuring, which is no unclean end): the timer
    // stops and the marker is removed.
    void MeasuringStopped();
    // Stops the timer alone (the synthetic values need no safety copy).
    void StopTimer() { timer_.stop(); }

    void AutoSaveTimerHandler();
    void MemShortageSave();
    // Tells the user where the memory-shortage saves since the last start or stop went.
    void ReportMemShortageSaves();
    int MemShortageSaveCount() const { return memShortageSaveCount_; }
    void ResetMemShortageSaveCount() { memShortageSaveCount_ = 0; }

    // After an unclean end: asks whether to open the automatic save; on Yes returns it as a new,
    // unsaved measurement (not yet listed). Null otherwise; asks at most once per unclean end.
    std::unique_ptr<TEnergy> OfferRecovery();

    // The automatic saves in the data folder whose name begins with namePrefix and whose marker
    // names a process that has ended: runs that ended while measuring, whose pulses nobody has
    // taken back yet. Paths of the ".kiv" files, sorted.
    static std::vector<std::string> FindOrphanedAutoSaves(const std::string& namePrefix);

private:
    std::string markerPath() const;
    void writeMarker(bool measuring);

    TMeasurementList& measurements_;
    IUserInterface& ui_;
    TProgressPump& pump_;
    QTimer timer_;
    std::string autoSaveName_ = "AutoSave";
    bool measuring_ = false;
    bool autoSaveFailureShown_ = false;  // until an automatic save succeeds again
    std::int32_t autoSavedCount_ = 0;    // pulses of the main measurement at the last automatic save
    std::int32_t memShortageSaveCount_ = 0;
};

}  // namespace ergolux
