// The commands that work with meters: devices and record.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "binding/sorvik_device.h"
#include "cli_commands.h"
#include "cli_user_interface.h"
#include "data/energy.h"
#include "model/ergolux_model.h"
#include "platform/termination_signals.h"
#include "settings/settings_store.h"

namespace ergolux::cli {
namespace fs = std::filesystem;

namespace {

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
        if (t.elapsed() > seconds * 1000.0) return false;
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

// Ends the recording once the measurement holds the wanted number of pulses. Observers are told
// after each pulse has been recorded, and the pulses that follow in the same turn find the
// model no longer measuring.
class PulseLimit final : public IObserver {
public:
    PulseLimit(TErgoluxModel& model, const TEnergy& measurement, long long limit, std::function<void()> stop)
        : model_(model), measurement_(measurement), limit_(limit), stop_(std::move(stop)) {}
    void Update(ISubject&) override {
        if (model_.Measuring() && measurement_.Count() >= limit_) stop_();
    }

private:
    TErgoluxModel& model_;
    const TEnergy& measurement_;
    long long limit_;
    std::function<void()> stop_;
};

// Index in the model's device list of the meter whose serial number or tag is the text.
std::optional<int> FindMeter(TErgoluxModel& model, const std::string& serialOrTag) {
    for (int i = 0; i < model.DeviceCount(); ++i) {
        const tDeviceListElement e = model.DeviceListEntry(i);
        if (FieldText(e.aucSerialNumber) == serialOrTag || FieldText(e.aucTag) == serialOrTag) return i;
    }
    return std::nullopt;
}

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
    if (simulate > 0 && device->DeviceCount() < simulate)
        throw Failure("only " + std::to_string(device->DeviceCount()) + " of " + std::to_string(simulate) +
                      " simulated meters appeared within " + std::to_string(wait) + " s");
    return 0;
}

int RunRecord(const CommandLine& cl) {
    const auto out = cl.Text("output");
    if (!out) throw UsageError("record needs -o FILE");
    // A measurement is always written as a ".kiv" file; refuse a name that would silently
    // become another one.
    if (fs::path(*out).extension() != ".kiv") throw UsageError("FILE must end in .kiv: " + *out);
    const auto pulses = cl.Integer("pulses", 1, INT32_MAX);
    const auto seconds = cl.Number("seconds", 0.001, 1e7);
    if (pulses && seconds) throw UsageError("give --pulses or --seconds, not both");
    const bool simulate = cl.Has("simulate");
    for (const char* simOnly : {"rate", "energy", "deviation"})
        if (cl.Has(simOnly) && !simulate) throw UsageError(std::string("--") + simOnly + " needs --simulate");
    const double rate = cl.Number("rate", 0.001, 2000000).value_or(1000);
    const double energy = cl.Number("energy", 0, 1e6).value_or(100);
    const double deviation = cl.Number("deviation", 0, 100).value_or(2);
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

    // Refuse before recording, not after, when the file cannot be written there.
    const fs::path target = fs::absolute(*out);
    std::error_code ec;
    if (!fs::is_directory(target.parent_path(), ec))
        throw Failure("cannot write " + *out + ": folder " + target.parent_path().string() + " does not exist");

    // From here on an interrupt ends the command cleanly; once recording runs, it stops and saves.
    TTerminationSignals stopSignals;

    TCliUserInterface ui(false);
    std::unique_ptr<TErgoluxModel> model;
    try {
        model = std::make_unique<TErgoluxModel>(ui);
    } catch (const std::exception& e) {
        throw Failure(std::string("cannot load the driver library: ") + e.what());
    }
    model->SetAutoSaveName("AutoSaveCli");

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
    // The tool counts the pulses itself rather than through the auto-stop of the measurement
    // record: that stop also saves the whole measurement automatically, which would hold up
    // the pulses for as long as a second save takes.
    info.AutoStopMode = 0;
    TEnergy& measurement = model->AddMeasurement(std::move(series));
    model->SetMainMeasurement(&measurement);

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
    model->OnMeasurementFinished = [&] { loop.quit(); };
    PulseLimit limit(*model, measurement, pulses.value_or(0), [&] {
        if (simId) model->Device().SimStopStream(simId);
        model->ActivateMeasuring(false);
    });
    if (pulses) model->Attach(&limit);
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
    QElapsedTimer clock;
    clock.start();
    if (simId && !model->Device().SimStartStream(simId, rate, energy, deviation))
        throw Failure("the simulated meter did not start streaming");
    if (model->Measuring()) loop.exec();
    const double recordingSeconds = clock.nsecsElapsed() / 1e9;
    model->Detach(&limit);
    if (simId) model->Device().SimStopStream(simId);

    const int recorded = measurement.Count();
    const int dropped = model->Device().DroppedPulseCount();
    std::string errorText;
    if (!measurement.Save(target.string(), errorText)) {
        // Keep the pulses somewhere: the automatic save is the last resort.
        std::string fallbackError;
        const bool kept = measurement.Save(model->AutoSavePath(), fallbackError);
        throw Failure("cannot write " + *out + ": " + (errorText.empty() ? "save failed" : errorText) +
                      (kept ? "; the pulses are in " + model->AutoSavePath() + ".kiv" : "; the pulses are lost"));
    }
    std::cout << "recorded: " << recorded << "\n"
              << "dropped: " << dropped << "\n"
              << "seconds: " << recordingSeconds << "\n";
    if (meterLost) throw Failure("the meter was lost after " + std::to_string(recorded) + " pulses (saved)");
    // The model reports a recording that ended by itself (an exception while recording, for
    // example) with a message: the pulses are saved, but the run did not do what was asked.
    if (!ui.Messages().empty())
        throw Failure("recording ended early after " + std::to_string(recorded) +
                      " pulses (saved): " + ui.Messages().back());
    return 0;
}

}  // namespace ergolux::cli
