#include "model/ergolux_model.h"

#include <algorithm>

#include "binding/sorvik_device.h"
#include "model/current_value.h"
#include "model/ergolux_file_name_constructor.h"
#include "model/measurement_list.h"
#include "model/measurement_saver.h"
#include "model/measuring_control.h"
#include "model/progress_pump.h"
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
      pump_(std::make_unique<TProgressPump>()),
      synthetic_(std::make_unique<TSyntheticSource>([this] { return measurements_->Main(); })),
      safetySaver_(std::make_unique<TSafetySaver>(*measurements_, ui_, *pump_)),
      measuringControl_(std::make_unique<TMeasuringControl>(*measurements_, ui_, *sound_, *safetySaver_, *synthetic_)),
      saver_(std::make_unique<TMeasurementSaver>(
          ui_, *fileNameConstructor_, *safetySaver_, *pump_,
          [this](const TEnergy* m) { return Measuring() && m == measurements_->Main(); })) {
    clockTimer_.setInterval(3600000);
    connect(&clockTimer_, &QTimer::timeout, this, [this] { SendDeviceTimeIfIdle(); });
    clockTimer_.start();
    tickTimer_.setInterval(200);
    connect(&tickTimer_, &QTimer::timeout, this, [this] { ValueWarningTick(); });
    tickTimer_.start();
    saver_->SetRunner(&SaveRunner);
    measuringControl_->OnFinished = [this] {
        if (OnMeasurementFinished) OnMeasurementFinished();
    };
    synthetic_->OnFailure = [this](const std::string& what) {
        ActivateMeasuring(false);
        ui_.ShowMessage("Warning", "NewSynthValue: Error: " + what, DialogIcon::Warning);
    };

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
    device_->OnNewData = [this](TSorvikDevice&, bool negative, float energy, double time) {
        NewEnergyVal(negative, energy, time);
    };
    device_->OnStatusChanged = [this](TSorvikDevice&) { handleStatusChanged(); };
    device_->OnDeviceListChanged = [this](TSorvikDevice&) { handleDeviceListChanged(); };
}

TErgoluxModel::~TErgoluxModel() {
    ReleaseObservers();
    clockTimer_.stop();
    tickTimer_.stop();
    synthetic_->Stop();
    if (device_) {
        device_->OnNewData = nullptr;
        device_->OnStatusChanged = nullptr;
        device_->OnDeviceListChanged = nullptr;
    }
    settings_->FilenameTemplate = fileNameConstructor_->Template;
    settings_->Save();  // reports and logs its own failures; never throws
    // The model is closed properly: a measurement still running is not an unclean end.
    safetySaver_->MeasuringStopped();
    measurements_->Clear();
    device_.reset();  // last: unloads the driver library
}

// --- measuring -----------------------------------------------------------------------------------

void TErgoluxModel::ActivateMeasuring(bool on) {
    if (on)
        measuringControl_->Start(connectedSerialNumber(), ScaleFactor());
    else
        measuringControl_->Stop();
}

bool TErgoluxModel::Measuring() const { return measuringControl_->Measuring(); }

// --- pulses --------------------------------------------------------------------------------------

void TErgoluxModel::NewEnergyVal(bool negative, float energy, double time) {
    currentValue_->Add(energy);
    if (!measuringControl_->Record(energy, time)) return;  // beyond the stop limit
    NotifyObservers();
    if (negative) currentValue_->StartWarning();
}

double TErgoluxModel::LastEnergy() const { return currentValue_->LastEnergy(); }

double TErgoluxModel::CurrentAverage() const { return currentValue_->Average(); }

int TErgoluxModel::AverageCount() const { return TCurrentValue::AverageCountForIndex(settings_->AverageCountIndex); }

void TErgoluxModel::CycleAverageCount(bool up) {
    int index = settings_->AverageCountIndex;
    if (index < 0 || index > 3) index = 3;
    index = up ? (index == 3 ? 0 : index + 1) : (index == 0 ? 3 : index - 1);
    settings_->AverageCountIndex = static_cast<decltype(settings_->AverageCountIndex)>(index);
    ResetAverage();
}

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
    serial.erase(std::remove(serial.begin(), serial.end(), '#'), serial.end());
    return serial;
}

double TErgoluxModel::Frequency() const { return device_->Status().fFrequency; }
double TErgoluxModel::ScaleFactor() const { return device_->Status().fScaleFactor; }

void TErgoluxModel::GetRange(bool& automatic, int& range) const {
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
    if (OnDeviceListChanged) OnDeviceListChanged();
}

// --- saving while measuring ----------------------------------------------------------------------

std::string TErgoluxModel::AutoSavePath() const { return safetySaver_->AutoSavePath(); }
void TErgoluxModel::SetAutoSaveName(std::string name) { safetySaver_->SetAutoSaveName(std::move(name)); }
int TErgoluxModel::AutoSaveIntervalMs() const { return safetySaver_->IntervalMs(); }
void TErgoluxModel::AutoSaveTimerHandler() { safetySaver_->AutoSaveTimerHandler(); }

void TErgoluxModel::MemShortageSave() {
    // No synthetic value may be added while the series is saved and emptied.
    const bool synthetic = synthetic_->Running();
    synthetic_->Stop();
    safetySaver_->MemShortageSave();
    if (synthetic) synthetic_->Start();
}

void TErgoluxModel::ReportMemShortageSaves() { safetySaver_->ReportMemShortageSaves(); }
int TErgoluxModel::MemShortageSaveCount() const { return safetySaver_->MemShortageSaveCount(); }

TEnergy* TErgoluxModel::OfferRecovery() {
    std::unique_ptr<TEnergy> recovered = safetySaver_->OfferRecovery();
    return recovered ? &AddMeasurement(std::move(recovered)) : nullptr;
}

// --- synthetic values ----------------------------------------------------------------------------

void TErgoluxModel::StartSyntheticValues() {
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
    m->OnProgress = [this, m](int percent) {
        if (OnProgress) OnProgress(*m, percent);
        pump_->Progress();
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

bool TErgoluxModel::CloseMeasurement(TEnergy* measurement) {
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
        if (measurements_->IsListed(m) && AskSaveBeforeClose(m)) return false;
    }
    if (Measuring()) ActivateMeasuring(false);
    measurements_->Clear();
    return true;
}

}  // namespace ergolux
