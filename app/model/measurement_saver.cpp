#include "model/measurement_saver.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "data/energy.h"
#include "model/ergolux_file_name_constructor.h"
#include "model/fallback_save.h"
#include "model/model_support.h"
#include "model/progress_pump.h"
#include "model/safety_saver.h"
#include "port/user_interface.h"

namespace ergolux {
namespace fs = std::filesystem;

TMeasurementSaver::TMeasurementSaver(IUserInterface& ui, TErgoluxFileNameConstructor& fileNames,
                                     TSafetySaver& safetySaver, TProgressPump& pump,
                                     std::function<bool(const TEnergy*)> isRecording)
    : isRecording_(std::move(isRecording)), ui_(ui), fileNames_(fileNames), safetySaver_(safetySaver), pump_(pump) {}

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
                // A save of a long recording takes seconds: keep taking pulses from the library's
                // queue meanwhile, as the automatic save does.
                if (runSave(*measurement, chosen, errorText)) {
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

bool TMeasurementSaver::runSave(TEnergy& measurement, const std::string& fileName, std::string& errorText) {
    return runner_ && *runner_ ? (*runner_)(measurement, fileName, errorText)
                               : pump_.Save(measurement, fileName, errorText, isRecording_(&measurement));
}

bool TMeasurementSaver::SaveElsewhere(TEnergy& measurement, const std::string& fileName, const std::string& errorText) {
    // A full disk or a file-size limit fails the same way for a second file beside the first:
    // a copy goes to a place on another file system, named in the message. The measurement
    // itself stays unsaved, with its file name, for the user to save where it belongs.
    const std::string ownFile = measurement.Information().FileName;
    const TFallbackSaveResult rescue =
        FallbackSave(measurement, KivPath(fileName), fs::path(KivPath(fileName)).stem().string(),
                     [this](TEnergy& m, const std::string& path, std::string& error) { return runSave(m, path, error); });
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
