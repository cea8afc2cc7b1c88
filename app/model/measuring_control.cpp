#include "model/measuring_control.h"

#include <exception>
#include <filesystem>

#include "data/energy.h"
#include "model/measurement_list.h"
#include "model/model_support.h"
#include "model/safety_saver.h"
#include "model/sound.h"
#include "model/synthetic_source.h"
#include "port/user_interface.h"

namespace ergolux {

namespace {

constexpr int kNewEnergyValCode = 554;

void LogActivation(const TEnergy* main, bool on) {
    const std::string fileName =
        main ? std::filesystem::path(main->Information().FileName).filename().string() : std::string();
    LogModelInformation(PadRight("ActivateMeasuring", 30) + " Status: " + PadRight(on ? "True" : "False", 6) + "<" +
                        fileName + ">");
}

}  // namespace

TMeasuringControl::TMeasuringControl(TMeasurementList& measurements, IUserInterface& ui, ISound& sound,
                                     TSafetySaver& safetySaver, TSyntheticSource& synthetic)
    : measurements_(measurements), ui_(ui), sound_(sound), safetySaver_(safetySaver), synthetic_(synthetic) {}

void TMeasuringControl::Start(const std::string& serialNumber, double scaleFactor) {
    TEnergy* main = measurements_.Main();
    LogActivation(main, true);
    if (!main) return;  // nothing to record into
    TMeasurementInformation& info = main->Information();

    // A question runs an event loop: the measurement may be closed or replaced meanwhile.
    auto stillAsked = [&] { return measurements_.Main() == main && measurements_.IsListed(main); };
    if (!info.UsedKivSerialNumber.empty() && info.UsedKivSerialNumber != serialNumber) {
        if (ui_.Ask("Change of Ergolux",
                    "You are trying to continue the measurement with a different Ergolux. Do you wish to continue?",
                    DialogButtons::YesNo, DialogIcon::Question) != DialogResult::Yes ||
            !stillAsked())
            return;
    }
    if (info.UsedScalingFactor != 0 && info.UsedScalingFactor != scaleFactor) {
        if (ui_.Ask("Change of scaling factor",
                    "You are trying to continue the measurement with a different scaling factor. Do you wish to "
                    "continue?",
                    DialogButtons::YesNo, DialogIcon::Question) != DialogResult::Yes ||
            !stillAsked())
            return;
    }
    measuring_ = true;
    info.UsedKivSerialNumber = serialNumber;
    info.UsedScalingFactor = scaleFactor;
    info.ShotCounter = 0;
    maxShotReached_ = false;
    safetySaver_.MeasuringStarted();
    safetySaver_.ResetMemShortageSaveCount();
}

void TMeasuringControl::Stop() {
    LogActivation(measurements_.Main(), false);
    measuring_ = false;
    safetySaver_.MeasuringStopped();
    synthetic_.Stop();
    if (OnFinished) OnFinished();
    // Only now: the handler of the end of measuring may offer the save dialog, which reports the
    // memory-shortage saves of this run first.
    safetySaver_.ResetMemShortageSaveCount();
}

bool TMeasuringControl::Record(float energy, double time) {
    TEnergy* m = measurements_.Main();
    if (!m) return true;
    TMeasurementInformation& info = m->Information();
    const bool paused = info.AutoStopMode == 1 && info.ShotCounter > info.AutoStopCounter - 1;
    // Once the stop limit is reached, pulses delivered while the stop is still being carried
    // out (the automatic save lets them in) must not be recorded beyond the limit.
    if (!paused && measuring_ && info.AutoStopMode >= 2 && maxShotReached_) {
        LogModelInformation(PadRight("NewEnergyVal()", 30) + " Exit due to fMaxShotReached=true");
        return false;
    }
    // While the failure of a recording is being reported, pulses that the warning's event loop
    // delivers would fail again and stack warning upon warning.
    if (paused || !measuring_ || recordingFailed_) return true;
    try {
        m->AddValue(energy, time);
        if (info.AutoStopMode == 0) return true;
        if (info.ShotCounter < info.AutoStopCounter - 1) {
            ++info.ShotCounter;
        } else if (info.AutoStopMode == 1) {
            ++info.ShotCounter;
            sound_.PlayStopMelody();
            const DialogResult answer =
                ui_.Ask("Ergolux: Measurement paused", "Measurement paused. Click OK to proceed. Click Cancel to stop.",
                        DialogButtons::OkCancel, DialogIcon::Question);
            // The question's event loop may have closed the measurement.
            const bool stillListed = measurements_.IsListed(m);
            if (answer != DialogResult::Ok) Stop();
            if (stillListed) info.ShotCounter = 0;
        } else {
            if (maxShotReached_) {
                LogModelInformation(PadRight("NewEnergyVal()", 30) + " Exit due to fMaxShotReached=true");
                return false;
            }
            maxShotReached_ = true;
            sound_.PlayStopMelody();
            safetySaver_.AutoSaveTimerHandler();
            LogModelInformation(PadRight("NewEnergyVal()", 30) +
                                " AutoStopCounter=" + std::to_string(info.AutoStopCounter) + " erreicht");
            Stop();
        }
    } catch (const std::exception& e) {
        stopBecauseOf(e.what());
    } catch (...) {
        stopBecauseOf("unknown exception");
    }
    return true;
}

void TMeasuringControl::stopBecauseOf(const std::string& what) {
    LogModelError(kNewEnergyValCode, PadRight("NewEnergyVal()", 30), " Exception=%s" + what);
    recordingFailed_ = true;
    ui_.ShowMessage("Warning", "TErgoluxModel.NewEnergyVal()\r\nMeasurement stopped due to Exception " + what,
                    DialogIcon::Warning);
    recordingFailed_ = false;
    Stop();
}

}  // namespace ergolux
