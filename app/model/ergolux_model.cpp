/*
 * Ties the meter binding, the measurement list, the measuring control, the safety and file savers,
 * the synthetic source and the current value into one model the user interface drives. The
 * constructor builds the helpers so that each is created after those it takes references to, loads
 * the settings before anything reads them, and hooks the device's callbacks last. Pulses from the
 * device or from NewEnergyVal go through NewEnergyBatch: the measuring control records each run,
 * the current value takes it, append observers hear of it, and the lost-pulse count is followed
 * after each batch. Two timers drive the hourly device time and the 200 ms warning tick, and the
 * destructor unhooks callbacks and timers before it saves the settings and unloads the driver.
 */
#include "model/ergolux_model.h"

#include <QTime>

#include <algorithm>

#include "binding/pulse_batch.h"
#include "binding/sorvik_device.h"
#include "diagnostics/error_codes.h"
#include "model/current_value.h"
#include "model/ergolux_file_name_constructor.h"
#include "model/measurement_list.h"
#include "model/measurement_saver.h"
#include "model/measuring_control.h"
#include "model/meter_loss_watch.h"
#include "model/safety_saver.h"
#include "model/synthetic_source.h"
#include "model/time_utils.h"
#include "platform/system_info.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

// Bytes of a fixed-size, zero-padded record field up to the first zero.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // The loop stops at N when no zero is found, so a field filled to its last byte is taken whole
    // and nothing past it is read; a char[4] holding "AB" and two zeros gives "AB".
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

}  // namespace

// --- creation and destruction --------------------------------------------------------------------

TErgoluxModel::TErgoluxModel(IUserInterface& ui, std::unique_ptr<ISound> sound, QObject* parent)
    : QObject(parent),
      ui_(ui),
      sound_(sound ? std::move(sound) : std::make_unique<TSilentSound>()),
      fileNameConstructor_(std::make_unique<TErgoluxFileNameConstructor>()),
      measurements_(std::make_unique<TMeasurementList>()),
      currentValue_(std::make_unique<TCurrentValue>()),
      synthetic_(std::make_unique<TSyntheticSource>([this] { return measurements_->Main(); })),
      safetySaver_(std::make_unique<TSafetySaver>(*measurements_, ui_)),
      meterLoss_(std::make_unique<TMeterLossWatch>()),
      measuringControl_(std::make_unique<TMeasuringControl>(*measurements_, ui_, *sound_, *safetySaver_, *synthetic_)),
      saver_(std::make_unique<TMeasurementSaver>(ui_, *fileNameConstructor_, *safetySaver_)) {
    // 3600000 ms is one hour: the meter gets the computer's time hourly, but only while nothing is
    // being measured.
    clockTimer_.setInterval(3600000);
    connect(&clockTimer_, &QTimer::timeout, this, [this] { SendDeviceTimeIfIdle(); });
    clockTimer_.start();
    // The negative-pulse warning lasts five ticks, so at 200 ms it holds for about a second after
    // the last flagged run.
    tickTimer_.setInterval(200);
    connect(&tickTimer_, &QTimer::timeout, this, [this] {
        ValueWarningTick();
        // Pulses may be lost without any arriving (damaged reports): look at the count anyway.
        FollowDroppedPulses();
    });
    tickTimer_.start();
    // Each saver event is forwarded through the model's own handler, checked when the event fires,
    // so the owner may set or change its handlers after construction.
    saver_->OnSaveBegins = [this](TEnergy& m) {
        if (OnSaveBegins) OnSaveBegins(m);
    };
    saver_->OnSaveEnded = [this](TEnergy& m, const std::string& fileName, bool saved) {
        if (OnSaveEnded) OnSaveEnded(m, fileName, saved);
    };
    measuringControl_->OnFinished = [this] {
        // A copy: the handler may replace itself while it runs.
        if (const auto handler = OnMeasurementFinished) handler();
    };
    // Pulses the library counted as lost up to now are taken into the measurement before it ends,
    // and a nonzero total is logged once.
    measuringControl_->OnStopping = [this] {
        FollowDroppedPulses();
        const TEnergy* main = measurements_->Main();
        if (main && main->Information().DroppedPulses > 0)
            LogModelInformation(PadRight("ActivateMeasuring", 30) +
                                " DroppedPulses=" + std::to_string(main->Information().DroppedPulses));
    };
    measuringControl_->OnOutOfMemory = [this] { MemShortageSave(); };
    // Synthetic pulses carry no negative flags, so observers get an empty span of them.
    synthetic_->OnAppended = [this](TEnergy& m, std::int32_t first, std::int32_t count) {
        announceAppended(m, first, count, {});
    };
    // A failing synthetic source stops measuring first and only then shows the message.
    synthetic_->OnFailure = [this](const std::string& what) {
        ActivateMeasuring(false);
        ui_.ShowMessage("Warning", "NewSynthValue: Error: " + what, DialogIcon::Warning);
    };

    // Settings are loaded before the file-name template, the average count and the auto-save
    // interval are taken from them; ResetAverage reads AverageCountIndex, so it must follow Load.
    const TSystem& system = SystemInfo();
    settings_ = std::make_unique<TSettingsStore>(TSettingsFolders{
        system.GetLocalAppDataFolder(), system.GetRoamingAppDataFolder(), system.GetCommonAppDataFolder()});
    settings_->Load();
    fileNameConstructor_->Template = settings_->FilenameTemplate;
    ResetAverage();
    safetySaver_->SetIntervalMinutes(settings_->AutoSaveInterval);

    // The binding reports a call of an export the library lacks; the user hears of it here.
    device_ = std::make_unique<TSorvikDevice>(  // throws when the library cannot be loaded
        TSorvikDevice::DefaultLibraryPaths(), [this](TSorvikDevice&, const std::string& message) {
            ui_.ShowMessage(SystemInfo().GetApplicationTitle(), message, DialogIcon::Error);
        });
    device_->SetConnectMode(1);
    // The device callbacks are set only now, when every member they reach already exists.
    device_->OnNewPulses = [this](TSorvikDevice&, TPulseBatch& pulses) { NewEnergyBatch(pulses); };
    device_->OnStatusChanged = [this](TSorvikDevice&) { handleStatusChanged(); };
    device_->OnDeviceListChanged = [this](TSorvikDevice&) { handleDeviceListChanged(); };
}

// Observers are released first so that none hears of the teardown, and the timers and the
// synthetic source stop so that no tick or value arrives while members are destroyed.
TErgoluxModel::~TErgoluxModel() {
    ReleaseObservers();
    appendObservers_.Clear();
    clockTimer_.stop();
    tickTimer_.stop();
    synthetic_->Stop();
    // A report still on its way from the library then finds no handler instead of a model being
    // destroyed.
    if (device_) {
        device_->OnNewPulses = nullptr;
        device_->OnStatusChanged = nullptr;
        device_->OnDeviceListChanged = nullptr;
    }
    // The template is copied back because it may have been changed on the constructor since
    // loading.
    settings_->FilenameTemplate = fileNameConstructor_->Template;
    settings_->Save();  // reports and logs its own failures; never throws
    // The model is closed properly: a measurement still running is not an unclean end.
    safetySaver_->MeasuringStopped();
    measurements_->Clear();
    device_.reset();  // last: unloads the driver library
}

// --- measuring -----------------------------------------------------------------------------------

void TErgoluxModel::ActivateMeasuring(bool on) {
    if (!on) {
        measuringControl_->Stop();
        return;
    }
    // Start may leave measuring off; in that case the meter-loss note and the lost-pulse count
    // stay as they were.
    measuringControl_->Start(connectedSerialNumber(), ScaleFactor());
    if (!Measuring()) return;
    // A meter-loss note from an earlier measurement is cleared at a new start, and the owner hears
    // of it.
    if (!meterLoss_->Text().empty()) {
        meterLoss_->Reset();
        if (OnMeterLossChanged) OnMeterLossChanged();
    }
    // Pulses lost before this start belong to no measurement.
    droppedSeen_ = device_->DroppedPulseCount();
    droppedWarned_ = false;
}

void TErgoluxModel::SetRecordLimit(std::int64_t pulses) { measuringControl_->SetRecordLimit(pulses); }

bool TErgoluxModel::Measuring() const { return measuringControl_->Measuring(); }

// --- pulses --------------------------------------------------------------------------------------

void TErgoluxModel::NewEnergyVal(bool negative, float energy, double time) {
    // A single value is wrapped as a one-pulse batch, so single and batched pulses take the same
    // path.
    const std::uint8_t flag = negative ? 1 : 0;
    TPulseBatch one(1);
    one.Assign(std::span<const float>(&energy, 1), std::span<const double>(&time, 1),
               std::span<const std::uint8_t>(&flag, 1));
    NewEnergyBatch(one);
}

void TErgoluxModel::NewEnergyBatch(TPulseBatch& pulses) {
    // Each round takes one run from the front of the batch, as planned by the measuring control;
    // the loop ends only when the batch is empty, so it relies on each plan taking at least one
    // pulse.
    while (!pulses.Empty()) {
        const TRunPlan plan = measuringControl_->PlanRun(pulses.Size());
        std::span<const float> energies = pulses.Energies().first(plan.count);
        std::span<const double> times = pulses.Times().first(plan.count);
        std::span<const std::uint8_t> negatives = pulses.Negatives().first(plan.count);
        bool reachesLimit = plan.reachesLimit;
        TMeasuringControl::TRunResult recorded;
        float energy = 0.0f;  // the one pulse recorded after making room
        double time = 0.0;
        std::uint8_t flag = 0;
        // Without plan.record the result stays default-constructed: the pulses still reach the
        // current value below, but no measurement is announced.
        if (plan.record) recorded = measuringControl_->RecordRun(energies, times);
        if (recorded.kind == TMeasuringControl::TRunResult::OutOfMemory) {
            // The first pulse alone goes on, after the memory-shortage save made room; that save
            // runs the event loop, whose drains refill the batch: the pulse is taken out first.
            energy = energies.front();
            time = times.front();
            flag = negatives.front();
            // The limit is reached by this lone pulse only when the planned run was that one
            // pulse; with a longer run the pulse that reaches it is still in the batch and comes
            // round again.
            reachesLimit = reachesLimit && plan.count == 1;
            energies = {&energy, 1};
            times = {&time, 1};
            negatives = {&flag, 1};
            pulses.Take(1);
            recorded = measuringControl_->RecordMakingRoom(energy, time);
        } else {
            pulses.Take(plan.count);
        }
        // Taking the pulses only moved the batch's start: they stay in place until something runs
        // the event loop. What follows may: the spans are not used after it.
        currentValue_->AddRun(energies);
        // A run counts as negative when any of its pulses carries the flag; the warning then
        // starts once for the whole run.
        const bool negative = std::any_of(negatives.begin(), negatives.end(), [](std::uint8_t v) { return v != 0; });
        const auto count = static_cast<std::int32_t>(energies.size());
        if (recorded.kind == TMeasuringControl::TRunResult::Failed) {
            measuringControl_->ReportFailure(recorded.failure);
        } else if (recorded.measurement) {
            announceAppended(*recorded.measurement, recorded.first, count, negatives);
            if (reachesLimit) measuringControl_->ReachLimit(*recorded.measurement);
        }
        // Pulses beyond the stop limit are reported but reach no observer and raise no warning;
        // the loop goes on with the rest of the batch.
        if (!plan.reported) {
            measuringControl_->ReportBeyondStopLimit();
            continue;
        }
        NotifyObservers();
        if (negative) currentValue_->StartWarning();
    }
    // The device's lost-pulse count is checked once per batch, after all its runs.
    FollowDroppedPulses();
}

void TErgoluxModel::announceAppended(TEnergy& measurement, std::int32_t first, std::int32_t count,
                                     std::span<const std::uint8_t> negatives) {
    const TAppendedPulses appended{measurement, first, count, negatives};
    appendObservers_.ForEach([&](IAppendObserver& o) { o.PulsesAppended(appended); });
}

double TErgoluxModel::LastEnergy() const { return currentValue_->LastEnergy(); }

double TErgoluxModel::CurrentAverage() const { return currentValue_->Average(); }

int TErgoluxModel::AverageCount() const { return TCurrentValue::AverageCountForIndex(settings_->AverageCountIndex); }

void TErgoluxModel::CycleAverageCount(bool up) {
    int index = settings_->AverageCountIndex;
    // An out-of-range index counts as 3, as in AverageCountForIndex, and the cycle wraps: index 7
    // stepped up becomes 3 and then 0, index 0 stepped down becomes 3.
    if (index < 0 || index > 3) index = 3;
    index = up ? (index == 3 ? 0 : index + 1) : (index == 0 ? 3 : index - 1);
    settings_->AverageCountIndex = static_cast<decltype(settings_->AverageCountIndex)>(index);
    ResetAverage();
}

void TErgoluxModel::SetAverageCountIndex(int index) {
    // Unlike CycleAverageCount, an out-of-range index is ignored here and the setting stays as it
    // was.
    if (index < 0 || index > 3) return;
    settings_->AverageCountIndex = static_cast<decltype(settings_->AverageCountIndex)>(index);
    ResetAverage();
}

// The average starts empty with the new count, so CurrentAverage gives -1 until that many pulses
// have arrived.
void TErgoluxModel::ResetAverage() { currentValue_->Reset(AverageCount()); }

bool TErgoluxModel::ValueWarning() const { return currentValue_->Warning(); }

void TErgoluxModel::ValueWarningTick() { currentValue_->Tick(); }

// --- meter ---------------------------------------------------------------------------------------

bool TErgoluxModel::IsConnected() const { return device_->IsConnected(); }
int TErgoluxModel::DeviceCount() const { return device_->DeviceCount(); }

tDeviceListElement TErgoluxModel::DeviceListEntry(int index) const { return device_->DeviceList(index); }
tDeviceListElement TErgoluxModel::ConnectedDevice() const { return device_->ConnectedDevice(); }

std::string TErgoluxModel::ConnectedTag() const { return FieldText(device_->ConnectedDevice().aucTag); }

std::string TErgoluxModel::connectedSerialNumber() const {
    std::string serial = FieldText(device_->ConnectedDevice().aucSerialNumber);
    // Every '#' is dropped from the serial number, wherever it stands: "#A12#" becomes "A12".
    serial.erase(std::remove(serial.begin(), serial.end(), '#'), serial.end());
    return serial;
}

double TErgoluxModel::Frequency() const { return device_->Status().fFrequency; }
double TErgoluxModel::ScaleFactor() const { return device_->Status().fScaleFactor; }

void TErgoluxModel::GetRange(bool& automatic, int& range) const {
    // The status is read once, so the automatic flag and the range come from the same report.
    const tKivStatus status = device_->Status();
    automatic = status.ucAutoRange != 0;
    range = status.ucRange;
}

int TErgoluxModel::Attention() const { return device_->Status().ucAttention; }

void TErgoluxModel::ConnectDevice(int index) {
    device_->ConnectIndex(index);
    device_->SetConnectMode(3);
}

void TErgoluxModel::DisconnectDevice() {
    device_->SetConnectMode(0);
    device_->Disconnect();
}

bool TErgoluxModel::SetRange(bool automatic, int range) {
    // Automatic ranging is sent as 8; a fixed range is clamped to 0..4 first, so 7 is sent as 4
    // and -1 as 0.
    return device_->SendRange(automatic ? 8 : std::clamp(range, 0, 4));
}

bool TErgoluxModel::SetScaleFactor(double value) { return device_->SendScaleFactor(static_cast<float>(value)); }

void TErgoluxModel::SetTag(const std::string& text) { device_->SendTag(text); }

void TErgoluxModel::SendDeviceTimeIfIdle() {
    if (!Measuring()) device_->SendDeviceTime(NowAsDateTime());
}

void TErgoluxModel::handleStatusChanged() {
    // A meter reports its scaling factor only with its first status, which may come after
    // measuring started; a measurement that began with it unknown (0) takes it from there.
    TEnergy* main = measurements_->Main();
    if (Measuring() && main && main->Information().UsedScalingFactor == 0)
        main->Information().UsedScalingFactor = ScaleFactor();
    if (OnStatusChanged) OnStatusChanged(*this);
}

void TErgoluxModel::handleDeviceListChanged() {
    SendDeviceTimeIfIdle();
    const TEnergy* main = measurements_->Main();
    // The meter-loss watch judges the change from the measuring state, the connection and the
    // pulse count, with the current time of day for its text; a change is logged with the main
    // measurement's file name.
    const auto change = meterLoss_->Update(Measuring(), IsConnected(), main ? main->Count() : 0,
                                           QTime::currentTime().toString("hh:mm:ss").toStdString());
    if (change != TMeterLossWatch::Change::None) {
        LogModelInformation(PadRight("DeviceListChanged()", 30) + " " + meterLoss_->Text() + " <" +
                            (main ? main->Information().FileName : std::string()) + ">");
        if (OnMeterLossChanged) OnMeterLossChanged();
    }
    if (OnDeviceListChanged) OnDeviceListChanged();
}

bool TErgoluxModel::MeterLost() const { return meterLoss_->MeterLost(); }
std::string TErgoluxModel::MeterLossText() const { return meterLoss_->Text(); }

// --- lost pulses ---------------------------------------------------------------------------------

std::string TErgoluxModel::DroppedPulsesText(std::int64_t count) {
    // One pulse gives "1 pulse was dropped", three give "3 pulses were dropped".
    return count == 1 ? "1 pulse was dropped" : std::to_string(count) + " pulses were dropped";
}

void TErgoluxModel::FollowDroppedPulses() {
    const std::int64_t count = device_->DroppedPulseCount();
    // The library counts from the connection: a smaller count belongs to a new connection.
    const std::int64_t lost = count >= droppedSeen_ ? count - droppedSeen_ : count;
    // With 50 seen before, a count of 57 gives 7 lost; a count of 20 after a reconnection gives 20
    // lost. The count is taken as seen even when nothing is measured, so losses between
    // measurements are never added later.
    droppedSeen_ = count;
    TEnergy* main = measurements_->Main();
    if (lost <= 0 || !Measuring() || !main) return;
    std::int64_t& total = main->Information().DroppedPulses;
    total += lost;
    // The user is warned once per start of measuring; ActivateMeasuring clears the flag, and later
    // losses only raise the stored total.
    if (droppedWarned_) return;
    droppedWarned_ = true;
    warnDroppedPulses(*main, total);
}

void TErgoluxModel::warnDroppedPulses(const TEnergy& measurement, std::int64_t count) {
    const std::string text = DroppedPulsesText(count) + " while recording " + MeasurementDisplayName(measurement) +
                             ": the meter sent pulses faster than they could be taken. Measuring goes on; the "
                             "measurement keeps the number of dropped pulses.";
    LogModelError(Code(TProcedure::NewEnergyVal), PadRight("NewEnergyVal()", 30), " DroppedPulses=" + std::to_string(count));
    // Shown from the event loop, not from inside the batch: the message's own event loop must not
    // hold up the delivery it reports on.
    QTimer::singleShot(0, this, [this, text] { ui_.ShowMessage(DroppedPulsesCaption, text, DialogIcon::Warning); });
}

// --- saving while measuring ----------------------------------------------------------------------

std::string TErgoluxModel::AutoSavePath() const { return safetySaver_->AutoSavePath(); }
std::string TErgoluxModel::AutoSaveJournalPath() const { return safetySaver_->JournalPath(); }
void TErgoluxModel::SetAutoSaveName(std::string name) { safetySaver_->SetAutoSaveName(std::move(name)); }
void TErgoluxModel::KeepAutoSave() { safetySaver_->KeepJournal(); }

std::vector<std::string> TErgoluxModel::OrphanedAutoSaves(const std::string& namePrefix) {
    return TSafetySaver::FindOrphanedAutoSaves(namePrefix);
}
int TErgoluxModel::AutoSaveIntervalMs() const { return safetySaver_->IntervalMs(); }
void TErgoluxModel::SetAutoSaveInterval(std::int32_t minutes) {
    settings_->AutoSaveInterval = minutes;
    safetySaver_->SetIntervalMinutes(minutes);
}
void TErgoluxModel::AutoSaveTimerHandler() { safetySaver_->AutoSaveTimerHandler(); }

void TErgoluxModel::MemShortageSave() {
    // No synthetic value may be added while the series is saved and emptied.
    const bool synthetic = synthetic_->Running();
    synthetic_->Stop();
    safetySaver_->MemShortageSave();
    // The synthetic source is restarted only when it ran before the save.
    if (synthetic) synthetic_->Start();
}

void TErgoluxModel::ReportMemShortageSaves() { safetySaver_->ReportMemShortageSaves(); }
int TErgoluxModel::MemShortageSaveCount() const { return safetySaver_->MemShortageSaveCount(); }

TEnergy* TErgoluxModel::OfferRecovery() {
    // A recovered measurement joins the list through AddMeasurement, so its progress is forwarded
    // like any other; null when nothing was recovered.
    std::unique_ptr<TEnergy> recovered = safetySaver_->OfferRecovery();
    return recovered ? &AddMeasurement(std::move(recovered)) : nullptr;
}

// --- synthetic values ----------------------------------------------------------------------------

void TErgoluxModel::StartSyntheticValues() {
    // The safety saver's timer is stopped before synthetic values begin.
    safetySaver_->StopTimer();
    synthetic_->Start();
}

bool TErgoluxModel::SyntheticValuesRunning() const { return synthetic_->Running(); }
void TErgoluxModel::NewSynthValue() { synthetic_->NewSynthValue(); }

// --- measurement collection ----------------------------------------------------------------------

int TErgoluxModel::MeasurementCount() const { return measurements_->Count(); }
TEnergy* TErgoluxModel::Measurement(int index) const { return measurements_->At(index); }
TEnergy* TErgoluxModel::MainMeasurement() const { return measurements_->Main(); }

TEnergy& TErgoluxModel::AddMeasurement(std::unique_ptr<TEnergy> measurement) {
    TEnergy* m = measurement.get();
    // Each measurement reports its progress with itself as the subject, so the owner can tell
    // which one is loading or saving.
    m->OnProgress = [this, m](int percent) {
        if (OnProgress) OnProgress(*m, percent);
    };
    return measurements_->Add(std::move(measurement));
}

void TErgoluxModel::SetMainMeasurement(TEnergy* measurement) { measurements_->SetMain(measurement); }
bool TErgoluxModel::IsSelected(const TEnergy* measurement) const { return measurements_->IsSelected(measurement); }

void TErgoluxModel::SetSelected(const TEnergy* measurement, bool selected) {
    measurements_->SetSelected(measurement, selected);
}

bool TErgoluxModel::AskSaveBeforeClose(TEnergy* measurement) { return saver_->AskSaveBeforeClose(measurement); }
void TErgoluxModel::SaveMeasurement(TEnergy* measurement) { saver_->SaveMeasurement(measurement); }
bool TErgoluxModel::SaveElsewhere(TEnergy& measurement, const std::string& fileName, const std::string& errorText) {
    return saver_->SaveElsewhere(measurement, fileName, errorText);
}
bool TErgoluxModel::SaveMeasurementTo(TEnergy& measurement, const std::string& fileName, std::string& errorText) {
    return saver_->SaveTo(measurement, fileName, errorText);
}

bool TErgoluxModel::CloseMeasurement(TEnergy* measurement) {
    // A measurement not in the list is left alone, and a true answer from the save question keeps
    // it open.
    if (!measurements_->IsListed(measurement)) return false;
    if (AskSaveBeforeClose(measurement)) return false;
    // Pulses must never go on into another measurement than the one the user started.
    if (measurement == MainMeasurement() && Measuring()) ActivateMeasuring(false);
    // The question's event loop, and the owner's handler of the end of measuring, may have
    // changed the list: the measurement is looked up only now.
    measurements_->Remove(measurement);
    return true;
}

bool TErgoluxModel::CloseAll() {
    // Ask about a snapshot: the list may change while a question is open.
    for (TEnergy* m : measurements_->Snapshot()) {
        // A measurement removed while an earlier question was open is skipped; one refusal stops
        // the whole close.
        if (measurements_->IsListed(m) && AskSaveBeforeClose(m)) return false;
    }
    // Measuring stops before the list is emptied, so no pulse reaches a removed measurement.
    if (Measuring()) ActivateMeasuring(false);
    measurements_->Clear();
    return true;
}

}  // namespace ergolux
