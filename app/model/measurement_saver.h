#pragma once
// The user's save of a measurement: the save dialog, proposing a name built from the file-name
// template in the folder of the measurement's file, the question before an existing file is
// overwritten, the save, a message when it failed, and the answer in the log. Also the question
// whether to save a measurement with unsaved changes before it is closed.
//
// Main thread only; the dialogs and questions run nested event loops, and the save itself runs as
// long work through IUserInterface (off the main thread, while pulses keep arriving).

#include <functional>
#include <string>

namespace ergolux {

class IUserInterface;
class TEnergy;
class TErgoluxFileNameConstructor;
class TSafetySaver;

class TMeasurementSaver {
public:
    enum class Outcome { NotSaved, Saved, Failed };

    TMeasurementSaver(IUserInterface& ui, TErgoluxFileNameConstructor& fileNames, TSafetySaver& safetySaver);

    // Reports the memory-shortage saves first, then lets the user save the measurement (null:
    // nothing more). A save of it already running further up this thread is not started again.
    // Failures around the dialog end the command silently (NotSaved).
    Outcome SaveMeasurement(TEnergy* measurement);

    // Saves the measurement to fileName without a question (TEnergy::Save, as long work),
    // raising OnSaveBegins and OnSaveEnded around it. False with the reason on failure.
    bool SaveTo(TEnergy& measurement, const std::string& fileName, std::string& errorText);

    // Raised on the main thread when the save of a measurement begins, and when it has ended
    // (saved: the file was written). In between, the save changes the measurement's file name on
    // its own thread: nothing may read the record meanwhile.
    std::function<void(TEnergy& measurement)> OnSaveBegins;
    std::function<void(TEnergy& measurement, const std::string& fileName, bool saved)> OnSaveEnded;

    // After a failed save of measurement to fileName (errorText: why): saves a copy on another
    // file system (FallbackSave, through SaveTo), shows the failure and where the copy went,
    // and logs both. The measurement stays unsaved with its own file name. True when the copy was
    // written; else the automatic save is kept.
    bool SaveElsewhere(TEnergy& measurement, const std::string& fileName, const std::string& errorText);

    // Asks "Do you want to save ... before closing?" about a measurement with unsaved changes and
    // saves it on Yes. True when it must stay open: the user cancelled, or the save failed.
    bool AskSaveBeforeClose(TEnergy* measurement);

private:

    IUserInterface& ui_;
    TErgoluxFileNameConstructor& fileNames_;
    TSafetySaver& safetySaver_;
};

}  // namespace ergolux
