#pragma once
// The user's save of a measurement: the save dialog, proposing a name built from the file-name
// template in the folder of the measurement's file, the question before an existing file is
// overwritten, the save, a message when it failed, and the answer in the log. Also the question
// whether to save a measurement with unsaved changes before it is closed.
//
// Main thread only; the dialogs and questions run nested event loops.

#include <functional>
#include <string>

namespace ergolux {

class IUserInterface;
class TEnergy;
class TErgoluxFileNameConstructor;
class TProgressPump;
class TSafetySaver;

class TMeasurementSaver {
public:
    enum class Outcome { NotSaved, Saved, Failed };

    // isRecording: whether pulses are going into a measurement now; they keep being taken while it
    // is saved.
    TMeasurementSaver(IUserInterface& ui, TErgoluxFileNameConstructor& fileNames, TSafetySaver& safetySaver,
                      TProgressPump& pump, std::function<bool(const TEnergy*)> isRecording);

    // Reports the memory-shortage saves first, then lets the user save the measurement (null:
    // nothing more). A save of it already running further up this thread is not started again.
    // Failures around the dialog end the command silently (NotSaved).
    Outcome SaveMeasurement(TEnergy* measurement);

    // Where the save itself runs: the function (when set) runs TEnergy::Save and returns its
    // result (the window runs it on a worker thread behind its progress window); unset or empty:
    // saved here, taking pulses meanwhile. The function is read at each save (not owned).
    using TSaveRunner = std::function<bool(TEnergy& measurement, const std::string& fileName, std::string& errorText)>;
    void SetRunner(const TSaveRunner* runner) { runner_ = runner; }

    // After a failed save of measurement to fileName (errorText: why): saves a copy on another
    // file system (FallbackSave, through the runner), shows the failure and where the copy went,
    // and logs both. The measurement stays unsaved with its own file name. True when the copy was
    // written; else the automatic save is kept.
    bool SaveElsewhere(TEnergy& measurement, const std::string& fileName, const std::string& errorText);

    // Asks "Do you want to save ... before closing?" about a measurement with unsaved changes and
    // saves it on Yes. True when it must stay open: the user cancelled, or the save failed.
    bool AskSaveBeforeClose(TEnergy* measurement);

private:
    std::function<bool(const TEnergy*)> isRecording_;
    IUserInterface& ui_;
    TErgoluxFileNameConstructor& fileNames_;
    TSafetySaver& safetySaver_;
    TProgressPump& pump_;
    const TSaveRunner* runner_ = nullptr;

    bool runSave(TEnergy& measurement, const std::string& fileName, std::string& errorText);
};

}  // namespace ergolux
