#include "model/safety_saver.h"

#include <QDateTime>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "data/energy.h"
#include "model/measurement_list.h"
#include "model/model_support.h"
#include "model/progress_pump.h"
#include "model/time_utils.h"
#include "platform/system_info.h"
#include "port/user_interface.h"

namespace ergolux {
namespace fs = std::filesystem;

namespace {

// "Error writing to file."
constexpr int kWriteErrorCode = 8;

bool ProcessIsAlive(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

TSafetySaver::TSafetySaver(TMeasurementList& measurements, IUserInterface& ui, TProgressPump& pump)
    : measurements_(measurements), ui_(ui), pump_(pump) {
    timer_.setInterval(600000);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { AutoSaveTimerHandler(); });
}

void TSafetySaver::SetIntervalMinutes(long long minutes) {
    // A zero or negative interval would save on every pass of the event loop; a huge one would
    // overflow the timer's milliseconds.
    minutes = std::clamp<long long>(minutes, 1, INT_MAX / 60000);
    timer_.setInterval(static_cast<int>(minutes * 60000));
}

std::string TSafetySaver::AutoSavePath() const { return SystemInfo().GetLocalAppDataFolder() + "/" + autoSaveName_; }

void TSafetySaver::MeasuringStarted() {
    measuring_ = true;
    timer_.start();
    autoSavedCount_ = 0;
    writeMarker(true);
}

void TSafetySaver::MeasuringStopped() {
    timer_.stop();
    if (measuring_) writeMarker(false);
    measuring_ = false;
}

// --- the automatic save --------------------------------------------------------------------------

void TSafetySaver::AutoSaveTimerHandler() {
    TEnergy* m = measurements_.Main();
    if (!measuring_ || !m || m->Count() <= 0 || m->Count() <= autoSavedCount_ || m->Saving()) return;

    const auto start = std::chrono::steady_clock::now();
    const std::string path = AutoSavePath();
    autoSavedCount_ = m->Count();

    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string fileName = m->Information().FileName;
    // The automatic save is a safety copy, not the user's save: the measurement keeps its file
    // name and its unsaved state, so closing still asks to save it.
    const bool modified = m->Modified();
    std::string errorText;
    // Saving a long measurement takes seconds; pulses keep being taken from the library's queue
    // (whose capacity lasts 12.5 s at the meter's highest rate) while it runs. The save writes
    // the pulses there were when it began; those arriving meanwhile are appended as usual.
    const bool ok = pump_.Save(*m, path, errorText, true);
    if (measurements_.IsListed(m)) {
        m->Information().FileName = fileName;
        m->SetModified(modified || m->Count() > autoSavedCount_);
    }

    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::string line = PadRight("AutoSaveTimerHandler()", 30) +
                       " hauptMessung.Save()=" + PadRight(ok ? "True" : "False", 6) + ": Saved " +
                       std::to_string(autoSavedCount_) + " data points to file <" + autoSaveName_ + "> in " +
                       std::to_string(ms) + "ms";
    if (!ok) line += " ERROR=" + errorText;
    LogModelInformation(line);
    if (ok) {
        autoSaveFailureShown_ = false;
        return;
    }
    // The safety copy the user relies on is missing: that is an error, and the user hears of it
    // once (every interval would be a nag), until an automatic save succeeds again.
    const std::string file = KivPath(path);
    LogModelError(kWriteErrorCode, PadRight("AutoSaveTimerHandler()", 30), " Save(" + file + ")=Error " + errorText);
    if (autoSaveFailureShown_) return;
    autoSaveFailureShown_ = true;
    ui_.ShowMessage(kAutoSaveFailedCaption,
                    "The measurement could not be saved automatically to " + file + ":\r\n" +
                        (errorText.empty() ? std::string("no reason was given") : errorText) +
                        "\r\nMeasuring goes on; save the measurement yourself to keep its pulses safe.",
                    DialogIcon::Warning);
}

// --- memory shortage -----------------------------------------------------------------------------

void TSafetySaver::MemShortageSave() {
    TEnergy* m = measurements_.Main();
    if (!m || m->Saving()) return;

    const bool autoSaveWasActive = timer_.isActive();
    timer_.stop();

    const int n = memShortageSaveCount_ + 1;
    // Date and time of the last pulse in fixed formats: a separator taken from the user's
    // locale could be "/", which would turn the file name into folders.
    std::string date = "000000", time = "00-00-00";
    if (m->Count() > 0) {
        const QDateTime last = DateTimeToQDateTime(m->LastTime());
        date = last.toString("yyMMdd").toStdString();
        time = last.toString("hh-mm-ss").toStdString();
    }
    const std::string suffix =
        "_" + std::to_string(n) + "_" + std::to_string(m->Count()) + " Shots_" + date + "_" + time;

    const std::string fileName = m->Information().FileName;
    std::string path;
    if (!fileName.empty()) {
        fs::path p(fileName);
        p.replace_extension();
        path = p.string() + suffix;
    } else {
        path = SystemInfo().GetLocalAppDataFolder() + "/MemShortageSave" + suffix;
        std::error_code ec;
        fs::create_directories(SystemInfo().GetLocalAppDataFolder(), ec);
    }

    std::string errorText;
    const bool modified = m->Modified();
    const bool ok = m->Save(path, errorText);
    m->Information().FileName = fileName;
    if (ok) {
        memShortageSaveCount_ = n;
        m->Clear();  // acquisition continues into an empty series
        // The pulses lost so far are counted in the file just written, with the pulses around them.
        m->Information().DroppedPulses = 0;
        // The emptied series must not wait until it outgrows the old one before the next
        // automatic save.
        autoSavedCount_ = 0;
    } else {
        // Emptying the series after a failed save would throw the pulses away: keep them.
        m->SetModified(modified);
        ui_.ShowMessage("Warning", errorText, DialogIcon::Warning);
    }

    if (autoSaveWasActive || measuring_) timer_.start();
}

void TSafetySaver::ReportMemShortageSaves() {
    if (!measurements_.Main() || memShortageSaveCount_ <= 0) return;
    const std::string& fileName = measurements_.Main()->Information().FileName;
    const std::string folder =
        fileName.empty() ? SystemInfo().GetLocalAppDataFolder() + "/" : fs::path(fileName).parent_path().string() + "/";
    const std::string text = memShortageSaveCount_ == 1
                                 ? "One measurement has been saved to " + folder + " due to a shortage of memory."
                                 : std::to_string(memShortageSaveCount_) + " measurements have been saved to " +
                                       folder + " due to a shortage of memory.";
    ui_.ShowMessage("Warning", text, DialogIcon::Warning);
}

// --- recovery after an unclean end ---------------------------------------------------------------

std::string TSafetySaver::markerPath() const { return AutoSavePath() + ".measuring"; }

// While measuring, a marker file beside the automatic save holds this process's id. It is
// removed when measuring stops and when the model is destroyed; finding it at the next start,
// with its process gone, means the last run ended while measuring.
void TSafetySaver::writeMarker(bool measuring) {
    std::error_code ec;
    if (!measuring) {
        fs::remove(markerPath(), ec);
        return;
    }
    fs::create_directories(fs::path(markerPath()).parent_path(), ec);
    std::ofstream out(markerPath(), std::ios::trunc);
    out << ::getpid() << "\n";
    out.close();
    // Without its marker an unclean end goes unnoticed and the automatic save is not offered back.
    if (!out)
        LogModelError(kWriteErrorCode, PadRight("MeasuringStarted()", 30),
                      " Cannot write the recovery marker <" + markerPath() + ">: " + std::strerror(errno));
}

std::vector<std::string> TSafetySaver::FindOrphanedAutoSaves(const std::string& namePrefix) {
    std::vector<std::string> found;
    std::error_code ec;
    const fs::path folder = SystemInfo().GetLocalAppDataFolder();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path marker = it->path();
        const std::string name = marker.filename().string();
        if (marker.extension() != ".measuring" || name.rfind(namePrefix, 0) != 0) continue;
        long pid = 0;
        {
            std::ifstream in(marker);
            in >> pid;
        }
        if (ProcessIsAlive(pid)) continue;
        fs::path autoSave = marker;
        autoSave.replace_extension(".kiv");
        if (fs::is_regular_file(autoSave, ec)) found.push_back(autoSave.string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<TEnergy> TSafetySaver::OfferRecovery() {
    const std::string marker = markerPath();
    std::error_code ec;
    if (!fs::exists(marker, ec)) return nullptr;
    long pid = 0;
    {
        std::ifstream in(marker);
        in >> pid;
    }
    if (pid != ::getpid() && ProcessIsAlive(pid)) return nullptr;  // another instance is measuring now
    if (pid == ::getpid() && measuring_) return nullptr;

    const std::string autoSave = KivPath(AutoSavePath());
    fs::remove(marker, ec);
    if (!fs::exists(autoSave, ec)) return nullptr;

    const QDateTime saved = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(fs::last_write_time(autoSave, ec)).time_since_epoch())
            .count());
    const std::string when = saved.toString("dd.MM.yyyy hh:mm:ss").toStdString();
    if (ui_.Ask("Recover measurement",
                "Ergolux ended while a measurement was running. Do you want to open the measurement saved "
                "automatically at " +
                    when + "?",
                DialogButtons::YesNo, DialogIcon::Question) != DialogResult::Yes) {
        LogModelInformation(PadRight("OfferRecovery()", 30) + " Answer=No <" + autoSave + ">");
        return nullptr;
    }

    auto recovered = std::make_unique<TEnergy>();
    std::string errorText;
    if (!recovered->Load(autoSave, errorText)) {
        LogModelInformation(PadRight("OfferRecovery()", 30) + " Load failed <" + autoSave + "> " + errorText);
        ui_.ShowMessage("File could not be opened", errorText, DialogIcon::Warning);
        return nullptr;
    }
    // It belongs to no file of the user's yet, and must be saved before it is closed.
    recovered->Information().FileName.clear();
    recovered->SetModified(true);
    LogModelInformation(PadRight("OfferRecovery()", 30) + " Recovered " + std::to_string(recovered->Count()) +
                        " data points <" + autoSave + ">");
    return recovered;
}

}  // namespace ergolux
