#include "model/safety_saver.h"

#include <QDateTime>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/energy.h"
#include "model/measurement_list.h"
#include "model/model_support.h"
#include "model/time_utils.h"
#include "platform/process_identity.h"
#include "platform/scoped_flag.h"
#include "platform/system_info.h"
#include "port/user_interface.h"

namespace ergolux {
namespace fs = std::filesystem;

namespace {

// "Error writing to file."
constexpr int kWriteErrorCode = 8;

constexpr const char* kMarkerExtension = ".measuring";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process a marker names has ended (or the machine was restarted since).
bool MarkerIsOrphaned(const fs::path& marker) {
    return !TProcessIdentity::Parse(ReadText(marker)).StillRunning();
}

std::string FileTimeText(const fs::path& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return "an unknown time";
    const QDateTime saved = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
            .count());
    return saved.toString("dd.MM.yyyy hh:mm:ss").toStdString();
}

}  // namespace

TSafetySaver::TSafetySaver(TMeasurementList& measurements, IUserInterface& ui)
    : measurements_(measurements), ui_(ui), autoSaveName_("AutoSave-" + std::to_string(::getpid())) {
    timer_.setInterval(600000);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { AutoSaveTimerHandler(); });
}

TSafetySaver::~TSafetySaver() {
    journal_.Close();
    if (keepJournal_ || journal_.Path().empty()) return;
    std::error_code ec;
    fs::remove(journal_.Path(), ec);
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
    // The journal belongs to this run from its start: a crash before the first automatic save
    // leaves a journal without pulses, never an older one that could pass for this run's.
    journaled_ = measurements_.Main();
    std::error_code ec;
    fs::create_directories(fs::path(JournalPath()).parent_path(), ec);
    std::string errorText;
    if (journaled_ && !journal_.Start(JournalPath(), *journaled_, errorText))
        LogModelError(kWriteErrorCode, PadRight("MeasuringStarted()", 30),
                      " Cannot start the automatic save <" + JournalPath() + ">: " + errorText);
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
    if (appending_ || !measuring_ || !m || m->Count() <= 0 || m->Count() <= autoSavedCount_ || m->Saving()) return;

    const auto start = std::chrono::steady_clock::now();
    const std::string path = JournalPath();
    const std::string name = fs::path(path).filename().string();
    autoSavedCount_ = m->Count();

    // Only what is new since the last automatic save is written: its cost follows the new pulses,
    // not the length of the recording. The measurement keeps its file name and unsaved state.
    std::string errorText;
    bool ok = true;
    if (m != journaled_ || journal_.Path() != path) {
        std::error_code ec;
        fs::create_directories(fs::path(path).parent_path(), ec);
        journaled_ = m;
        ok = journal_.Start(path, *m, errorText);
    }
    {
        // An automatic save asked for meanwhile (a stop-type auto-stop) finds this one running and
        // leaves the rest to it.
        const TScopedFlag appending(appending_);
        const std::string information = TAutoSaveJournal::Information(*m);
        if (ok && m->Count() - journal_.PulseCount() > kLongAppendPulses) {
            // The first append of a long measurement (one continued after loading) writes all of
            // it: it runs as long work, while the pulses go on arriving.
            ok = ui_.RunLongWork({"Saving automatically: " + name, false}, [&](LongWorkContext& c) {
                return journal_.Append(*m, information, errorText, c.Progress);
            });
        } else {
            ok = ok && journal_.Append(*m, information, errorText);
        }
    }

    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::string line = PadRight("AutoSaveTimerHandler()", 30) +
                       " hauptMessung.Save()=" + PadRight(ok ? "True" : "False", 6) + ": Saved " +
                       std::to_string(autoSavedCount_) + " data points to file <" + name + "> in " +
                       std::to_string(ms) + "ms";
    if (!ok) line += " ERROR=" + errorText;
    LogModelInformation(line);
    if (ok) {
        autoSaveFailureShown_ = false;
        return;
    }
    // The next interval tries again with everything not yet in the journal.
    autoSavedCount_ = 0;
    // The safety copy the user relies on is missing: that is an error, and the user hears of it
    // once (every interval would be a nag), until an automatic save succeeds again.
    LogModelError(kWriteErrorCode, PadRight("AutoSaveTimerHandler()", 30), " Save(" + path + ")=Error " + errorText);
    if (autoSaveFailureShown_) return;
    autoSaveFailureShown_ = true;
    ui_.ShowMessage(kAutoSaveFailedCaption,
                    "The measurement could not be saved automatically to " + path + ":\r\n" +
                        (errorText.empty() ? std::string("no reason was given") : errorText) +
                        "\r\nMeasuring goes on; save the measurement yourself to keep its pulses safe.",
                    DialogIcon::Warning);
}

// --- memory shortage -----------------------------------------------------------------------------

void TSafetySaver::MemShortageSave() {
    TEnergy* m = measurements_.Main();
    // Not while the journal is being written from this series (its event loop runs between blocks).
    if (!m || m->Saving() || appending_) return;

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

std::string TSafetySaver::markerPath() const { return AutoSavePath() + kMarkerExtension; }

// While measuring, a marker file beside the journal names this process (TProcessIdentity). It is
// removed when measuring stops and when the model is destroyed; finding it at a later start,
// with its process gone, means that run ended while measuring.
void TSafetySaver::writeMarker(bool measuring) {
    std::error_code ec;
    if (!measuring) {
        fs::remove(markerPath(), ec);
        return;
    }
    fs::create_directories(fs::path(markerPath()).parent_path(), ec);
    std::ofstream out(markerPath(), std::ios::trunc);
    out << TProcessIdentity::Current().ToText();
    out.close();
    // Without its marker an unclean end goes unnoticed and the journal is not offered back.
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
        if (marker.extension() != kMarkerExtension || name.rfind(namePrefix, 0) != 0) continue;
        if (!MarkerIsOrphaned(marker)) continue;
        fs::path journal = marker;
        journal.replace_extension(kJournalExtension);
        if (fs::is_regular_file(journal, ec)) found.push_back(journal.string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::unique_ptr<TEnergy> TSafetySaver::OfferRecovery() {
    // The runs of this program are named like this one: "AutoSave-<process id>" gives "AutoSave-".
    const auto dash = autoSaveName_.rfind('-');
    const std::string prefix = dash == std::string::npos ? autoSaveName_ : autoSaveName_.substr(0, dash + 1);
    const std::string log = PadRight("OfferRecovery()", 30);
    for (const std::string& journal : FindOrphanedAutoSaves(prefix)) {
        if (journal == JournalPath() && measuring_) continue;
        fs::path marker = journal;
        marker.replace_extension(kMarkerExtension);
        std::error_code ec;
        // Asked once: the marker goes whatever the answer; the journal stays where it is.
        fs::remove(marker, ec);
        TAutoSaveJournal::Summary summary;
        std::string errorText;
        if (!TAutoSaveJournal::Peek(journal, summary, errorText) || summary.pulses <= 0) {
            LogModelInformation(log + " Nothing to recover <" + journal + "> " + errorText);
            continue;
        }
        const std::string name = summary.name.empty() ? std::string("without a name") : "\"" + summary.name + "\"";
        if (ui_.Ask("Recover measurement",
                    "Ergolux ended while the measurement " + name + " was running. Do you want to open its " +
                        std::to_string(summary.pulses) + " pulses saved automatically until " +
                        FileTimeText(journal) + "?",
                    DialogButtons::YesNo, DialogIcon::Question) != DialogResult::Yes) {
            LogModelInformation(log + " Answer=No <" + journal + ">");
            continue;
        }

        // A long recording takes seconds to read: it runs as long work, with its progress.
        auto recovered = std::make_unique<TEnergy>();
        const bool ok = ui_.RunLongWork({"Recovering: " + fs::path(journal).filename().string(), false},
                                        [&](LongWorkContext& c) {
                                            return TAutoSaveJournal::Read(journal, *recovered, errorText, c.Progress);
                                        });
        if (!ok || recovered->Count() == 0) {
            LogModelInformation(log + " Load failed <" + journal + "> " + errorText);
            ui_.ShowMessage("File could not be opened", errorText.empty() ? journal + ": no pulses" : errorText,
                            DialogIcon::Warning);
            continue;
        }
        // It belongs to no file of the user's yet, and must be saved before it is closed.
        recovered->Information().FileName.clear();
        recovered->SetModified(true);
        LogModelInformation(log + " Recovered " + std::to_string(recovered->Count()) + " data points <" + journal +
                            ">");
        return recovered;
    }
    return nullptr;
}

}  // namespace ergolux
