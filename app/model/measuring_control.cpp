#include "model/measuring_control.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>

#include "data/energy.h"
#include "diagnostics/error_codes.h"
#include "model/measurement_list.h"
#include "model/model_support.h"
#include "model/safety_saver.h"
#include "model/sound.h"
#include "model/synthetic_source.h"
#include "platform/scoped_flag.h"
#include "port/user_interface.h"

namespace ergolux {

namespace {

// A run that could not be recorded, and why.
template <class TResult>
TResult Failed(TResult result, const char* why) {
    result.kind = TResult::Failed;
    result.failure = why;
    return result;
}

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
    recordedSinceStart_ = 0;
    safetySaver_.MeasuringStarted();
    safetySaver_.ResetMemShortageSaveCount();
}

void TMeasuringControl::Stop() {
    if (measuring_ && OnStopping) OnStopping();
    LogActivation(measurements_.Main(), false);
    measuring_ = false;
    safetySaver_.MeasuringStopped();
    synthetic_.Stop();
    if (OnFinished) OnFinished();
    // Only now: the handler of the end of measuring may offer the save dialog, which reports the
    // memory-shortage saves of this run first.
    safetySaver_.ResetMemShortageSaveCount();
}

void TMeasuringControl::ReachLimit(TEnergy& m) {
    // What the pulse's recording announced may have closed the measurement.
    if (!measurements_.IsListed(&m)) return;
    TMeasurementInformation& info = m.Information();
    try {
        if (info.AutoStopMode != 0 && info.ShotCounter >= std::int64_t{info.AutoStopCounter}) {
            if (info.AutoStopMode == 1) {
                sound_.PlayStopMelody();
                const DialogResult answer = ui_.Ask("Ergolux: Measurement paused",
                                                    "Measurement paused. Click OK to proceed. Click Cancel to stop.",
                                                    DialogButtons::OkCancel, DialogIcon::Question);
                // The question's event loop may have closed the measurement.
                const bool stillListed = measurements_.IsListed(&m);
                if (answer != DialogResult::Ok) Stop();
                if (stillListed) info.ShotCounter = 0;
            } else {
                maxShotReached_ = true;
                sound_.PlayStopMelody();
                safetySaver_.AutoSaveTimerHandler();
                LogModelInformation(PadRight("NewEnergyVal()", 30) +
                                    " AutoStopCounter=" + std::to_string(info.AutoStopCounter) + " erreicht");
                Stop();
                return;
            }
        }
        if (measuring_ && recordLimitReached()) {
            LogModelInformation(PadRight("NewEnergyVal()", 30) + " RecordLimit=" + std::to_string(recordLimit_) +
                                " reached");
            Stop();
        }
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("unknown exception");
    }
}

TMeasuringControl::TRunResult TMeasuringControl::RecordMakingRoom(float energy, double time) {
    TRunResult result;
    TEnergy* m = measurements_.Main();
    if (!m) return result;
    if (makingRoom_ || !OnOutOfMemory) {
        // A second shortage while the first is being met: no room can be made.
        result.kind = TRunResult::Failed;
        result.failure = std::bad_alloc().what();
        return result;
    }
    LogModelError(Code(TProcedure::NewEnergyVal), PadRight("NewEnergyVal()", 30),
                  " Out of memory after " + std::to_string(m->Count()) + " pulses: MemShortageSave()");
    try {
        const TScopedFlag makingRoom(makingRoom_);
        OnOutOfMemory();
    } catch (const std::exception& e) {
        return Failed(result, e.what());
    } catch (...) {
        return Failed(result, "unknown exception");
    }
    if (!measuring_ || measurements_.Main() != m) return result;
    result = RecordRun(std::span<const float>(&energy, 1), std::span<const double>(&time, 1));
    if (result.kind == TRunResult::OutOfMemory) {
        result.kind = TRunResult::Failed;
        result.failure = std::bad_alloc().what();
    }
    return result;
}

TRunPlan TMeasuringControl::PlanRun(std::size_t available) const {
    TEnergy* m = measurements_.Main();
    if (!m) return {available, false, true};
    const TMeasurementInformation& info = m->Information();
    const std::int64_t shots = info.ShotCounter;
    const std::int64_t limit = info.AutoStopCounter;
    // Pause mode holds while its question is open (the counter stands at the limit until then).
    const bool paused = info.AutoStopMode == 1 && shots > limit - 1;
    // Once the stop limit is reached, pulses delivered while the stop is still being carried out
    // (the automatic save lets them in) are dropped before anyone hears of them.
    if (!paused && measuring_ && info.AutoStopMode >= 2 && maxShotReached_) return {available, false, false};
    // While the failure of a recording is being reported, pulses that the warning's event loop
    // delivers would fail again and stack warning upon warning.
    if (paused || !measuring_ || recordingFailed_) return {available, false, true};
    // The pulses before the one that reaches a limit are recorded without further ado; that one
    // is a run of its own.
    std::int64_t quiet = static_cast<std::int64_t>(available);
    if (info.AutoStopMode != 0) quiet = std::min(quiet, std::max<std::int64_t>(0, limit - 1 - shots));
    if (recordLimit_ > 0) quiet = std::min(quiet, std::max<std::int64_t>(0, recordLimit_ - recordedSinceStart_ - 1));
    if (quiet == 0) return {std::min<std::size_t>(available, 1), true, true, true};
    return {static_cast<std::size_t>(quiet), true, true};
}

TMeasuringControl::TRunResult TMeasuringControl::RecordRun(std::span<const float> energies,
                                                           std::span<const double> times) {
    TRunResult result;
    TEnergy* m = measurements_.Main();
    if (!m || energies.empty()) return result;
    result.measurement = m;
    result.first = m->Count();
    try {
        m->AddValues(energies, times);
    } catch (const std::bad_alloc&) {
        result.kind = TRunResult::OutOfMemory;
        return result;
    } catch (const std::exception& e) {
        return Failed(result, e.what());
    } catch (...) {
        return Failed(result, "unknown exception");
    }
    const auto n = static_cast<std::int32_t>(energies.size());
    if (m->Information().AutoStopMode != 0) m->Information().ShotCounter += n;
    recordedSinceStart_ += n;
    return result;
}

void TMeasuringControl::ReportBeyondStopLimit() {
    LogModelInformation(PadRight("NewEnergyVal()", 30) + " Exit due to fMaxShotReached=true");
}

void TMeasuringControl::ReportFailure(const std::string& what) {
    LogModelError(Code(TProcedure::NewEnergyVal), PadRight("NewEnergyVal()", 30), " Exception=" + what);
    recordingFailed_ = true;
    ui_.ShowMessage("Warning", "TErgoluxModel.NewEnergyVal()\r\nMeasurement stopped due to Exception " + what,
                    DialogIcon::Warning);
    recordingFailed_ = false;
    Stop();
}

}  // namespace ergolux
