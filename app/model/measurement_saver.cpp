#include "model/measurement_saver.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "data/energy.h"
#include "model/ergolux_file_name_constructor.h"
#include "model/fallback_save.h"
#include "model/model_support.h"
#include "model/safety_saver.h"
#include "port/user_interface.h"

namespace ergolux {
namespace fs = std::filesystem;

TMeasurementSaver::TMeasurementSaver(IUserInterface& ui, TErgoluxFileNameConstructor& fileNames,
                                     TSafetySaver& safetySaver)
    : ui_(ui), fileNames_(fileNames), safetySaver_(safetySaver) {}

bool TMeasurementSaver::SaveTo(TEnergy& measurement, const std::string& fileName, std::string& errorText) {
    measurement.SetSaving(true);  // no automatic save of it can start meanwhile
    if (OnSaveBegins) OnSaveBegins(measurement);
    bool saved = false;
    // Given back on every way out: a measurement left "saving" would never be saved again.
    struct End {
        TMeasurementSaver& saver;
        TEnergy& m;
        const std::string& fileName;
        const bool& saved;
        ~End() {
            m.SetSaving(false);
            try {
                if (saver.OnSaveEnded) saver.OnSaveEnded(m, fileName, saved);
            } catch (...) {
                // The owner's bookkeeping must not turn a finished save into a failure.
            }
        }
    } end{*this, measurement, fileName, saved};
    // A save of a long recording takes seconds: long work, while pulses keep being taken from the
    // library's queue.
    saved = ui_.RunLongWork({"Saving: " + fs::path(fileName).filename().string(), false}, [&](LongWorkContext& c) {
        struct Progress {
            TEnergy& m;
            std::function<void(int)> previous;
            ~Progress() { m.OnProgress = std::move(previous); }
        } progress{measurement, std::exchange(measurement.OnProgress, c.Progress)};
        return measurement.Save(fileName, errorText);
    });
    return saved;
}

TMeasurementSaver::Outcome TMeasurementSaver::SaveMeasurement(TEnergy* measurement) {
    Outcome outcome = Outcome::NotSaved;
    try {
        safetySaver_.ReportMemShortageSaves();
        // A save of it may already be running further up this thread (its progress lets
        // pulses in, and a stop at the shot limit can ask to save): one at a time.
        if (!measurement || measurement->Saving()) return outcome;

        FileDialogRequest request;
        request.name = "SaveDialog1";
        request.filter = "KIV energy values (*.kiv)|*.kiv";
        request.title = "Save file to";
        const std::string& current = measurement->Information().FileName;
        if (!current.empty()) request.initialFolder = fs::path(current).parent_path().string();
        std::string proposed = fileNames_.BuildFileName(measurement);
        std::replace(proposed.begin(), proposed.end(), '/', '_');
        std::replace(proposed.begin(), proposed.end(), '\\', '_');
        request.fileName = proposed;

        const FileDialogAnswer answer = ui_.ChooseSaveFile(request);
        std::string line;
        if (answer.accepted) {
            const std::string& chosen = answer.path;
            // Ask about the file that will really be written: the save always ends in ".kiv".
            const std::string target = KivPath(chosen);
            DialogResult overwrite = DialogResult::Yes;
            std::error_code ec;
            if (fs::exists(target, ec))
                overwrite = ui_.Ask("Warning", "File " + target + " already exists. Overwrite?", DialogButtons::YesNo,
                                    DialogIcon::Question);
            if (overwrite == DialogResult::Yes) {
                line = PadRight("SaveMeasurement()", 30) + " Answer=Yes or Overwrite";
                std::string errorText;
                if (SaveTo(*measurement, chosen, errorText)) {
                    line += " - Save(" + chosen + ")=OK";
                    outcome = Outcome::Saved;
                } else {
                    line += " - Save(" + chosen + ")=Error " + errorText;
                    LogModelInformation(line);
                    line.clear();
                    SaveElsewhere(*measurement, chosen, errorText);
                    outcome = Outcome::Failed;
                }
            } else {
                line = PadRight("SaveMeasurement()", 30) + " Answer=No Overwrite";
            }
        } else {
            line = PadRight("SaveMeasurement()", 30) + " Answer=Cancel";
        }
        if (!line.empty()) LogModelInformation(line);
    } catch (...) {
        // Failures around the dialog (for example from the file-name template) end the command
        // without a message.
    }
    return outcome;
}

bool TMeasurementSaver::SaveElsewhere(TEnergy& measurement, const std::string& fileName, const std::string& errorText) {
    // A full disk or a file-size limit fails the same way for a second file beside the first:
    // a copy goes to a place on another file system, named in the message. The measurement
    // itself stays unsaved, with its file name, for the user to save where it belongs.
    const std::string ownFile = measurement.Information().FileName;
    const TFallbackSaveResult rescue =
        FallbackSave(measurement, KivPath(fileName), fs::path(KivPath(fileName)).stem().string(),
                     [this](TEnergy& m, const std::string& path, std::string& error) { return SaveTo(m, path, error); });
    measurement.Information().FileName = ownFile;
    measurement.SetModified(true);
    if (rescue.saved) {
        LogModelInformation(PadRight("SaveElsewhere()", 30) + " Save(" + rescue.path + ")=OK");
    } else {
        safetySaver_.KeepJournal();
        LogModelInformation(PadRight("SaveElsewhere()", 30) + " Error " + rescue.errors);
    }
    std::string where = FallbackSaveText(rescue, safetySaver_.JournalPath());
    where[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(where[0])));
    ui_.ShowMessage("Save measurement data",
                    "Save data to file " + fileName + "\r\nfailed:\r\n" + errorText + "\r\n" + where + ".",
                    DialogIcon::Error);
    return rescue.saved;
}

bool TMeasurementSaver::AskSaveBeforeClose(TEnergy* measurement) {
    if (!measurement || !measurement->Modified()) return false;
    const std::string name = MeasurementDisplayName(*measurement);
    switch (ui_.Ask("Warning", "Do you want to save " + name + " before closing?", DialogButtons::YesNoCancel,
                    DialogIcon::Question)) {
        case DialogResult::Yes:
            // A save that was tried and failed keeps the measurement open: closing it now would
            // lose the pulses the user just asked to keep.
            return SaveMeasurement(measurement) == Outcome::Failed;
        case DialogResult::Cancel:
            return true;
        default:
            return false;
    }
}

}  // namespace ergolux
