// The commands that work with meters: devices and record.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "binding/sorvik_device.h"
#include "cli_commands.h"
#include "cli_user_interface.h"
#include "pulse_stream.h"
#include "data/energy.h"
#include "model/auto_save_journal.h"
#include "model/ergolux_model.h"
#include "model/fallback_save.h"
#include "platform/termination_signals.h"
#include "settings/settings_store.h"

namespace ergolux::cli {
namespace fs = std::filesystem;

namespace {

// The automatic saves of the tool are named "AutoSaveCli-<process id>": each run has its own, so
// that two runs at the same time never overwrite or delete each other's safety copy.
constexpr const char* kAutoSavePrefix = "AutoSaveCli";

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Processes events until pred holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, double seconds) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (static_cast<double>(t.elapsed()) > seconds * 1000.0) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Plugs simulated meters for the run and unplugs them when the command ends.
class SimulatedMeters {
public:
    explicit SimulatedMeters(TSorvikDevice& device) : device_(device) {}
    int Plug(const std::string& serial, const std::string& tag) {
        const int id = device_.SimPlug(serial, tag);
        if (id <= 0) throw Failure("cannot plug a simulated meter");
        ids_.push_back(id);
        return id;
    }
    ~SimulatedMeters() {
        for (int id : ids_) {
            device_.SimStopStream(id);
            device_.SimUnplug(id);
        }
    }

private:
    TSorvikDevice& device_;
    std::vector<int> ids_;
};

// Refuses, before anything is recorded, an output that could not be written at the end: a
// folder that is missing or takes no new file, a folder in the file's place, or an existing file
// the user has not agreed to replace (the overwrite question, answered by --yes).
void CheckOutput(const fs::path& target, const std::string& shown, TCliUserInterface& ui) {
    std::error_code ec;
    const fs::path folder = target.parent_path();
    if (!fs::is_directory(folder, ec))
        throw Failure("cannot write " + shown + ": folder " + folder.string() + " does not exist");
    if (fs::is_directory(target, ec)) throw Failure("cannot write " + shown + ": it is a folder");
    if (fs::exists(fs::symlink_status(target, ec)) &&
        ui.Ask("Warning", "File " + target.string() + " already exists. Overwrite?", DialogButtons::YesNo,
               DialogIcon::Question) != DialogResult::Yes)
        throw Failure(shown + " exists; give --yes to replace it");
    // The save writes a new file beside the target and renames it over: try making one.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string probe = (folder / ".ergolux-cli-XXXXXX").string();
        fd = ::mkostemp(probe.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(probe.c_str());
    }
    if (fd < 0) throw Failure("cannot write " + shown + ": " + std::strerror(errno));
    ::close(fd);
}

// Names the automatic saves that earlier recordings left when they ended without saving: they
// hold pulses nobody has taken back. They stay where they are.
void ReportOrphanedAutoSaves() {
    for (const std::string& path : TErgoluxModel::OrphanedAutoSaves(kAutoSavePrefix)) {
        TAutoSaveJournal::Summary saved;
        std::string errorText;
        const std::string pulses = TAutoSaveJournal::Peek(path, saved, errorText)
                                       ? std::to_string(saved.pulses) + " pulses"
                                       : "unreadable: " + errorText;
        std::cerr << "ergolux-cli: an earlier recording ended without saving; its automatic save is kept: " << path
                  << " (" << pulses << ")\n";
    }
}

// How late a 10 ms timer fires on the main thread while recording (--diagnostic-timer).
class TimerLateness {
public:
    TimerLateness() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            lateMs_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6 - kIntervalMs);
            Start();
        });
    }
    void Start() {
        clock_.start();
        timer_.start(kIntervalMs);
    }
    void Stop() { timer_.stop(); }
    std::string Report() {
        if (lateMs_.empty()) return "timer lateness: no samples";
        std::sort(lateMs_.begin(), lateMs_.end());
        char line[160];
        std::snprintf(line, sizeof line,
                      "timer lateness: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms, %zu samples",
                      lateMs_[lateMs_.size() / 2], lateMs_[lateMs_.size() * 99 / 100], lateMs_.back(), lateMs_.size());
        return line;
    }

private:
    static constexpr int kIntervalMs = 10;
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<double> lateMs_;
};

// Index in the model's device list of the meter whose serial number or tag is the text.
std::optional<int> FindMeter(TErgoluxModel& model, const std::string& serialOrTag) {
    for (int i = 0; i < model.DeviceCount(); ++i) {
        const tDeviceListElement e = model.DeviceListEntry(i);
        if (FieldText(e.aucSerialNumber) == serialOrTag || FieldText(e.aucTag) == serialOrTag) return i;
    }
    return std::nullopt;
}

// Copies the pulses appended to the recorded measurement to the stream, with the negative flags
// the measurement does not keep, for as long as it lives.
class StreamFeed final : public IAppendObserver {
public:
    StreamFeed(TErgoluxModel& model, const TEnergy& measurement, TPulseStream& stream)
        : model_(model), measurement_(measurement), stream_(stream) {
        model_.AttachAppendObserver(this);
    }
    ~StreamFeed() override { model_.DetachAppendObserver(this); }
    StreamFeed(const StreamFeed&) = delete;
    StreamFeed& operator=(const StreamFeed&) = delete;

    void PulsesAppended(const TAppendedPulses& pulses) override {
        if (&pulses.measurement != &measurement_ || pulses.count <= 0) return;
        const auto lock = measurement_.LockData();
        const auto at = static_cast<std::size_t>(pulses.first);
        const auto n = static_cast<std::size_t>(pulses.count);
        stream_.Push(pulses.first + 1, measurement_.Energies().subspan(at, n), measurement_.Times().subspan(at, n),
                     pulses.negatives);
    }

private:
    TErgoluxModel& model_;
    const TEnergy& measurement_;
    TPulseStream& stream_;
};

}  // namespace

int RunDevices(const CommandLine& cl) {
    const auto simulate = cl.Integer("simulate", 0, 64).value_or(0);
    const double wait = cl.Number("wait", 0, 3600).value_or(simulate > 0 ? 10.0 : 2.0);

    std::unique_ptr<TSorvikDevice> device;
    try {
        device = std::make_unique<TSorvikDevice>();
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot load the driver library: ") + e.what());
    }
    SimulatedMeters sims(*device);
    for (int i = 1; i <= simulate; ++i)
        sims.Plug("SIM" + std::to_string(::getpid()) + "-" + std::to_string(i), "Simulated " + std::to_string(i));
    // Meters appear after they have settled; wait for the simulated ones, or for any at all.
    const int wanted = simulate > 0 ? static_cast<int>(simulate) : 1;
    WaitFor([&] { return device->DeviceCount() >= wanted; }, wait);

    for (int i = 0; i < device->DeviceCount(); ++i) {
        const tDeviceListElement e = device->DeviceList(i);
        std::cout << e.uiHandle << "\t" << FieldText(e.aucSerialNumber) << "\t" << FieldText(e.aucTag) << "\t"
                  << int(e.ucHWVersion) << "\t" << (e.ucConnected ? "connected" : "not connected") << "\n";
    }
    // An empty list is a valid answer (exit 0), but a person at a terminal sees nothing at all.
    if (device->DeviceCount() == 0) std::cerr << "ergolux-cli: no meter found\n";
    if (simulate > 0 && device->DeviceCount() < simulate)
        throw Failure("only " + std::to_string(device->DeviceCount()) + " of " + std::to_string(simulate) +
                      " simulated meters appeared within " + std::to_string(wait) + " s");
    return 0;
}

int RunRecord(const CommandLine& cl) {
    const auto out = cl.Text("output");
    std::optional<PulseLineFormat> streamFormat;
    if (const auto name = cl.Text("stream")) {
        streamFormat = PulseLineFormatNamed(*name);
        if (!streamFormat) throw UsageError("--stream must be csv or jsonl, not \"" + *name + "\"");
    }
    if (!out && !streamFormat) throw UsageError("record needs -o FILE or --stream csv|jsonl");
    // A measurement is always written as a ".kiv" file; refuse a name that would silently
    // become another one.
    if (out && fs::path(*out).extension() != ".kiv") throw UsageError("FILE must end in .kiv: " + *out);
    const auto pulses = cl.Integer("pulses", 1, INT32_MAX);
    const auto seconds = cl.Number("seconds", 0.001, 1e7);
    if (pulses && seconds) throw UsageError("give --pulses or --seconds, not both");
    const bool simulate = cl.Has("simulate");
    for (const char* simOnly : {"rate", "energy", "deviation", "diagnostic-stall", "diagnostic-damaged-reports"})
        if (cl.Has(simOnly) && !simulate) throw UsageError(std::string("--") + simOnly + " needs --simulate");
    const double rate = cl.Number("rate", 0.001, 10000000).value_or(1000);
    const double energy = cl.Number("energy", 0, 1e6).value_or(100);
    const double deviation = cl.Number("deviation", 0, 100).value_or(2);
    const auto stallMs = cl.Integer("diagnostic-stall", 0, 600000);
    const auto damagedReports = cl.Integer("diagnostic-damaged-reports", 0, 1000000);
    std::optional<int> range;
    bool autoRange = false;
    if (auto r = cl.Text("range")) {
        if (*r == "auto")
            autoRange = true;
        else
            range = static_cast<int>(cl.Integer("range", 0, 4).value());
    }
    const auto specEnergy = cl.Number("spec-energy", 0, 1e9);
    const auto specDeviation = cl.Number("spec-deviation", 0, 100);

    TCliUserInterface ui(cl.Has("yes"));
    // Refuse before recording, not after, when the file cannot be written there.
    const fs::path target = out ? fs::absolute(*out) : fs::path();
    if (out) CheckOutput(target, *out, ui);

    // From here on an interrupt ends the command cleanly; once recording runs, it stops and saves.
    TTerminationSignals stopSignals;

    std::unique_ptr<TErgoluxModel> model;
    try {
        model = std::make_unique<TErgoluxModel>(ui);
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot load the driver library: ") + e.what());
    }
    ReportOrphanedAutoSaves();
    model->SetAutoSaveName(std::string(kAutoSavePrefix) + "-" + std::to_string(::getpid()));
    const std::string autoSaveFile = model->AutoSaveJournalPath();

    SimulatedMeters sims(model->Device());
    int simId = 0;
    std::string meter = cl.Text("meter").value_or("");
    if (simulate) {
        const std::string serial = "SIM" + std::to_string(::getpid());
        simId = sims.Plug(serial, "Simulated");
        if (meter.empty()) meter = serial;
    }
    if (!meter.empty()) {
        std::optional<int> index;
        if (!WaitFor([&] { return (index = FindMeter(*model, meter)).has_value(); }, 15))
            throw Failure("meter " + meter + " not found");
        auto connectedIsNamed = [&] {
            const tDeviceListElement& c = model->ConnectedDevice();
            return model->IsConnected() && (FieldText(c.aucSerialNumber) == meter || FieldText(c.aucTag) == meter);
        };
        if (!connectedIsNamed()) model->ConnectDevice(*index);
        if (!WaitFor(connectedIsNamed, 15)) throw Failure("meter " + meter + " could not be connected");
    } else {
        WaitFor([&] { return model->IsConnected(); }, 15);
    }
    if (!model->IsConnected()) throw Failure("no meter connected");
    if (range || autoRange) {
        if (!model->SetRange(autoRange, range.value_or(0))) throw Failure("the meter did not take the range command");
    }

    auto series = std::make_unique<TEnergy>(&model->Settings().DefaultInformation);
    TMeasurementInformation& info = series->Information();
    if (auto v = cl.Text("name")) info.NameOfMeasurement = *v;
    if (auto v = cl.Text("laser-model")) info.LaserModel = *v;
    if (auto v = cl.Text("laser-serial")) info.LaserSerialNumber = *v;
    if (auto v = cl.Text("engineer")) info.Engineer = *v;
    if (specEnergy) info.SpecifiedEnergy = *specEnergy;
    if (specDeviation) info.SpecifiedDeviation = *specDeviation;
    // The tool counts the pulses with the model's record limit rather than the auto-stop of the
    // measurement record: that stop also saves the whole measurement automatically, a second
    // save of everything just before the tool's own.
    info.AutoStopMode = 0;
    TEnergy& measurement = model->AddMeasurement(std::move(series));
    model->SetMainMeasurement(&measurement);
    model->SetRecordLimit(pulses.value_or(0));

    // The lines of the stream leave from a thread of their own; the pulses are copied to it as
    // they are appended, with the flags the measurement does not keep.
    std::optional<TPulseStream> stream;
    std::optional<StreamFeed> feed;
    if (streamFormat) {
        stream.emplace(STDOUT_FILENO, *streamFormat);
        feed.emplace(*model, measurement, *stream);
    }

    if (stopSignals.Requested()) throw Failure("interrupted before recording started");
    model->ActivateMeasuring(true);
    if (!model->Measuring()) throw Failure("measuring did not start");

    QEventLoop loop;
    bool meterLost = false;
    bool stopping = false;
    // Stop: let the pulses still queued in the library arrive first when the pulses' source is
    // ours to stop, so that every pulse sent is recorded.
    auto stop = [&] {
        if (stopping) return;
        stopping = true;
        if (simId) {
            model->Device().SimStopStream(simId);
            WaitFor([&] { return !model->Measuring() || model->Device().DataCount() == 0; }, 10);
        }
        if (model->Measuring()) model->ActivateMeasuring(false);
    };
    model->OnMeasurementFinished = [&] {
        if (simId) model->Device().SimStopStream(simId);
        loop.quit();
    };
    model->OnDeviceListChanged = [&] {
        if (!model->IsConnected() && model->Measuring()) {
            meterLost = true;
            model->ActivateMeasuring(false);
        }
    };
    stopSignals.OnSignal = stop;
    if (stopSignals.Requested()) stop();
    QTimer timer;
    if (seconds) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end up to 5 % early
        QObject::connect(&timer, &QTimer::timeout, stop);
        timer.start(static_cast<int>(std::min(*seconds * 1000.0, 2.0e9)));
    }
    // A reader of the stream that goes away ends the recording, which is then saved as usual.
    bool readerGone = false;
    QTimer readerWatch;
    if (stream) {
        QObject::connect(&readerWatch, &QTimer::timeout, [&] {
            if (!readerGone && stream->ReaderGone()) {
                readerGone = true;
                stop();
            }
        });
        readerWatch.start(20);
    }
    std::optional<TimerLateness> lateness;
    if (cl.Has("diagnostic-timer")) lateness.emplace();
    QElapsedTimer clock;
    clock.start();
    if (simId && !model->Device().SimStartStream(simId, rate, energy, deviation))
        throw Failure("the simulated meter did not start streaming");
    if (lateness) lateness->Start();
    if (stallMs)
        QTimer::singleShot(50, [ms = *stallMs] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    if (damagedReports)
        QTimer::singleShot(50, [&, n = *damagedReports] {
            for (long long i = 0; i < n; ++i) model->Device().SimSendDamagedPulseReport(simId, 8);
        });
    if (model->Measuring()) loop.exec();
    const double recordingSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (lateness) lateness->Stop();
    if (simId) model->Device().SimStopStream(simId);

    readerWatch.stop();
    std::uint64_t skippedLines = 0;
    if (stream) {
        feed.reset();
        stream->Finish();
        skippedLines = stream->Skipped();
        readerGone = readerGone || stream->ReaderGone();
    }
    const int recorded = measurement.Count();
    const std::int64_t dropped = measurement.Information().DroppedPulses;
    std::string errorText;
    if (out && !measurement.Save(target.string(), errorText)) {
        // Keep the pulses somewhere else: on another file system than the one that failed.
        const TFallbackSaveResult rescue =
            FallbackSave(measurement, target.string(), target.stem().string() + "-" + std::to_string(::getpid()));
        if (!rescue.saved) model->KeepAutoSave();
        throw Failure("cannot write " + *out + ": " + (errorText.empty() ? "save failed" : errorText) + "; " +
                      FallbackSaveText(rescue, autoSaveFile));
    }
    // With a stream, standard output holds the pulses alone: the summary goes to standard error.
    std::ostream& summary = stream ? std::cerr : std::cout;
    summary << "recorded: " << recorded << "\n"
            << "dropped: " << dropped << "\n"
            << "seconds: " << recordingSeconds << "\n";
    if (stream) summary << "lines skipped: " << skippedLines << "\n";
    if (lateness) summary << lateness->Report() << "\n";
    if (readerGone)
        std::cerr << "ergolux-cli: the reader of the stream went away; recording stopped after " << recorded
                  << " pulses" << (out ? " (saved)" : "") << "\n";

    // One line for everything that went wrong; the pulses are saved in each case.
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    if (meterLost) problems.push_back("the meter was lost after " + std::to_string(recorded) + " pulses (saved)");
    std::string endedBecause;
    for (const auto& m : ui.Messages()) {
        if (m.caption == TErgoluxModel::DroppedPulsesCaption) continue;  // reported with the count below
        if (m.caption == TErgoluxModel::AutoSaveFailedCaption)
            warnings.push_back(m.caption + ": " + m.text);
        else
            endedBecause = m.caption + ": " + m.text;  // the model stopped the recording itself
    }
    if (!endedBecause.empty())
        problems.push_back("recording ended early after " + std::to_string(recorded) +
                           " pulses (saved): " + endedBecause);
    if (dropped > 0) problems.push_back(TErgoluxModel::DroppedPulsesText(dropped));
    if (skippedLines > 0)
        problems.push_back(std::to_string(skippedLines) + " lines of the stream could not be written in time" +
                           (out ? " (the file holds every pulse)" : ""));
    if (stopSignals.Signal() != 0) {
        // Stopped from outside (Ctrl+C, the terminal closed, kill): saved, but not run to its end,
        // which a script must be able to tell from a complete recording.
        std::string line = std::string("interrupted by ") + TTerminationSignals::SignalName(stopSignals.Signal()) +
                           " after " + std::to_string(recorded) + " pulses" + (out ? "; saved to " + *out : std::string());
        for (const std::string& p : problems) line += "; " + p;
        std::cerr << "ergolux-cli: " << line << "\n";
        return 128 + stopSignals.Signal();
    }
    if (!problems.empty()) {
        std::string line = problems.front();
        for (std::size_t i = 1; i < problems.size(); ++i) line += "; " + problems[i];
        throw Failure(line);
    }
    for (const std::string& w : warnings) std::cerr << "ergolux-cli: warning: " << w << "\n";
    // The simulator's --energy and --deviation specify nothing: the record's own values count.
    if (cl.Has("check")) return PrintVerdict(measurement, cl, target.string(), false);
    return 0;
}

}  // namespace ergolux::cli

// The module's entry: the event loop these commands wait in needs Qt's application object.
extern "C" int ergolux_cli_module_main(int* argc, char** argv) {
    using namespace ergolux::cli;
    QCoreApplication app(*argc, argv);
    QCoreApplication::setApplicationName("Ergolux");
    // Qt has set the C library to the user's locale; the measurement file and the printed
    // figures keep the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return RunCommandLine(*argc, argv, [](const CommandLine& cl) {
        if (cl.command == "devices") return RunDevices(cl);
        if (cl.command == "record") return RunRecord(cl);
        throw UsageError("unknown command \"" + cl.command + "\"");
    });
}
