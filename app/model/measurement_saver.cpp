#include "model/measurement_saver.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "data/energy.h"
#include "model/ergolux_file_name_constructor.h"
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
                const bool saved = runner_ && *runner_
                                       ? (*runner_)(*measurement, chosen, errorText)
                                       : pump_.Save(*measurement, chosen, errorText, isRecording_(measurement));
                if (saved) {
                    line += " - Save(" + chosen + ")=OK";
                    outcome = Outcome::Saved;
                } else {
                    // A failed save keeps the measurement's unsaved changes.
                    measurement->SetModified(true);
                    outcome = Outcome::Failed;
                    line += " - Save(" + chosen + ")=Error " + errorText;
                    ui_.ShowMessage("Save measurement data",
                                    "Save data to file " + chosen + "\r\nfailed:\r\n" + errorText, DialogIcon::Error);
                }
            } else {
                line = PadRight("SaveMeasurement()", 30) + " Answer=No Overwrite";
            }
        } else {
            line = PadRight("SaveMeasurement()", 30) + " Answer=Cancel";
        }
        LogModelInformation(line);
    } catch (...) {
        // Failures around the dialog (for example from the file-name template) end the command
        // without a message.
    }
    return outcome;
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
