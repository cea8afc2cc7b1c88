#pragma once
// The safety copies of a recording, none of which is the user's own save:
//  - the automatic save: every AutoSaveInterval minutes while measuring (and at a stop-type
//    auto-stop), the pulses the main measurement gained since the last one (and its information
//    when it changed) are appended to its journal "<data folder>/<name>.journal" and flushed to
//    the disk (TAutoSaveJournal), so that the cost follows the new pulses only; the measurement
//    keeps its file name and its unsaved state, and no ".kiv" file is written;
//  - memory-shortage saves: the main measurement is written beside its file (or into the data
//    folder) under a numbered name and emptied, so that acquisition goes on into an empty series;
//  - recovery: while measuring, a marker "<name>.measuring" beside the journal names this process
//    (id, host, boot and start time). Found at a later start with its process gone, it means that
//    run ended while measuring, and its journal is offered back.
// Each instance has a name of its own ("AutoSave-<process id>" unless SetAutoSaveName gives
// another), so that two programs on one data folder never overwrite or take each other's journal
// or marker; a failed automatic save is shown to the user once, until one succeeds again.
//
// Main thread only (its timer fires there); the recovery's read, and an automatic save of many
// pulses, run as long work through IUserInterface.

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/auto_save_journal.h"

namespace ergolux {

class IUserInterface;
class TEnergy;
class TMeasurementList;

class TSafetySaver {
public:
    TSafetySaver(TMeasurementList& measurements, IUserInterface& ui);
    // Removes this instance's journal unless KeepJournal was asked for: a run that ends properly
    // has decided about its measurements.
    ~TSafetySaver();

    // The period of the automatic save: at least one minute, at most what the timer can count.
    void SetIntervalMinutes(long long minutes);
    int IntervalMs() const { return timer_.interval(); }

    // Path of the automatic save, without extension ("<data folder>/AutoSave-<process id>").
    std::string AutoSavePath() const;
    // The journal's path: AutoSavePath() + ".journal".
    std::string JournalPath() const { return AutoSavePath() + kJournalExtension; }
    static constexpr const char* kJournalExtension = ".journal";
    // Another name for the automatic save and its marker.
    void SetAutoSaveName(std::string name) { autoSaveName_ = std::move(name); }
    // The journal stays after this object (the pulses could be saved nowhere else).
    void KeepJournal() { keepJournal_ = true; }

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

    // After an unclean end of a run of this program (a journal named like this instance's,
    // "AutoSave-..." by default, whose marker names a process that has ended): asks whether to
    // open it, naming the measurement and its pulse count; on Yes returns it as a new, unsaved
    // measurement (not yet listed), read as long work while the event loop goes on. Null
    // otherwise; asks at most once per unclean end. A journal without pulses is not offered.
    std::unique_ptr<TEnergy> OfferRecovery();

    // The journals in the data folder whose name begins with namePrefix and whose marker names a
    // process that has ended: runs that ended while measuring, whose pulses nobody has taken back
    // yet. Paths of the journals, sorted.
    static std::vector<std::string> FindOrphanedAutoSaves(const std::string& namePrefix);

private:
    std::string markerPath() const;
    void writeMarker(bool measuring);

    TMeasurementList& measurements_;
    IUserInterface& ui_;
    QTimer timer_;
    std::string autoSaveName_;
    TAutoSaveJournal journal_;
    const TEnergy* journaled_ = nullptr;  // the measurement the journal follows
    bool keepJournal_ = false;
    // An automatic save of more pulses than this runs as long work; fewer are a short write.
    static constexpr std::int64_t kLongAppendPulses = 1 << 20;

    bool appending_ = false;  // an automatic save is being written (long work lets events run)
    bool measuring_ = false;
    bool autoSaveFailureShown_ = false;  // until an automatic save succeeds again
    std::int32_t autoSavedCount_ = 0;    // pulses of the main measurement at the last automatic save
    std::int32_t memShortageSaveCount_ = 0;
};

}  // namespace ergolux
