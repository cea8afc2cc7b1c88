#include "model/ergolux_model.h"

#include <QCoreApplication>
#include <QDateTime>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "binding/sorvik_device.h"
#include "diagnostics/error_handler.h"
#include "platform/system_info.h"
#include "settings/settings_store.h"
#include "model/time_utils.h"
#include "model/ergolux_file_name_constructor.h"

namespace ergolux {
namespace fs = std::filesystem;

namespace {

constexpr int kNewEnergyValCode = 554;
constexpr int kValueWarningTicks = 5;
constexpr int kSynthValuesPerTick = 5001;

std::string Pad(const std::string& text, std::size_t width) {
    std::string s = text;
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

const std::string& Process() {
    static const std::string process = Pad(TErgoluxModel::ClassName, 18);
    return process;
}

// Bytes of a fixed-size, zero-padded record field up to the first zero.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

std::string FileNameWithoutFolder(const std::string& path) { return fs::path(path).filename().string(); }

// The path Save writes: the extension replaced by ".kiv".
std::string KivPath(const std::string& path) {
    fs::path p(path);
    p.replace_extension(".kiv");
    return p.string();
}

bool ProcessIsAlive(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

// --- creation and destruction ------------------------------------------------------------

TErgoluxModel::TErgoluxModel(IUserInterface& ui, std::unique_ptr<ISound> sound, QObject* parent)
    : QObject(parent), ui_(ui), sound_(sound ? std::move(sound) : std::make_unique<TSilentSound>()) {
    clockTimer_.setInterval(3600000);
    connect(&clockTimer_, &QTimer::timeout, this, [this] { SendDeviceTimeIfIdle(); });
    clockTimer_.start();
    tickTimer_.setInterval(200);
    connect(&tickTimer_, &QTimer::timeout, this, [this] { ValueWarningTick(); });
    tickTimer_.start();
    synthTimer_.setInterval(1);
    connect(&synthTimer_, &QTimer::timeout, this, [this] { NewSynthValue(); });
    autoSaveTimer_.setInterval(600000);
    connect(&autoSaveTimer_, &QTimer::timeout, this, [this] { AutoSaveTimerHandler(); });

    fileNameConstructor_ = std::make_unique<TErgoluxFileNameConstructor>();
    const TSystem& system = SystemInfo();
    settings_ = std::make_unique<TSettingsStore>(TSettingsFolders{
        system.GetLocalAppDataFolder(), system.GetRoamingAppDataFolder(), system.GetCommonAppDataFolder()});
    settings_->Load();
    fileNameConstructor_->Template = settings_->FilenameTemplate;
    ResetAverage();
    // A zero or negative interval would save on every pass of the event loop; a huge one would
    // overflow the timer's milliseconds.
    const long long minutes = std::clamp<long long>(settings_->AutoSaveInterval, 1, INT_MAX / 60000);
    autoSaveTimer_.setInterval(static_cast<int>(minutes * 60000));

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
    synthTimer_.stop();
    autoSaveTimer_.stop();
    if (device_) {
        device_->OnNewData = nullptr;
        device_->OnStatusChanged = nullptr;
        device_->OnDeviceListChanged = nullptr;
    }
    settings_->FilenameTemplate = fileNameConstructor_->Template;
    settings_->Save();  // reports and logs its own failures; never throws
    // The model is closed properly: a measurement still running is not an unclean end.
    if (measuring_) writeMeasuringMarker(false);
    mainMeasurement_ = nullptr;
    measurements_.clear();
    device_.reset();  // last: unloads the driver library
}

// --- measuring ---------------------------------------------------------------------------

void TErgoluxModel::ActivateMeasuring(bool on) {
    const std::string fileName =
        mainMeasurement_ ? FileNameWithoutFolder(mainMeasurement_->Information().FileName) : "";
    logInformation(Pad("ActivateMeasuring", 30) + " Status: " + Pad(on ? "True" : "False", 6) + "<" + fileName + ">");

    if (on) {
        if (!mainMeasurement_) return;  // nothing to record into
        TMeasurementInformation& info = mainMeasurement_->Information();
        std::string serial = FieldText(ConnectedDevice().aucSerialNumber);
        serial.erase(std::remove(serial.begin(), serial.end(), '#'), serial.end());
        const double scale = ScaleFactor();

        // A question runs an event loop: the measurement may be closed or replaced meanwhile.
        TEnergy* asked = mainMeasurement_;
        auto stillAsked = [&] { return mainMeasurement_ == asked && isListed(asked); };
        if (!info.UsedKivSerialNumber.empty() && info.UsedKivSerialNumber != serial) {
            if (ui_.Ask("Change of Ergolux",
                        "You are trying to continue the measurement with a different Ergolux. Do you wish to continue?",
                        DialogButtons::YesNo, DialogIcon::Question) != DialogResult::Yes ||
                !stillAsked())
                return;
        }
        if (info.UsedScalingFactor != 0 && info.UsedScalingFactor != scale) {
            if (ui_.Ask("Change of scaling factor",
                        "You are trying to continue the measurement with a different scaling factor. Do you wish to "
                        "continue?",
                        DialogButtons::YesNo, DialogIcon::Question) != DialogResult::Yes ||
                !stillAsked())
                return;
        }
        measuring_ = true;
        autoSaveTimer_.start();
        info.UsedKivSerialNumber = serial;
        info.UsedScalingFactor = scale;
        info.ShotCounter = 0;
        autoSavedCount_ = 0;
        maxShotReached_ = false;
        writeMeasuringMarker(true);
    } else {
        const bool wasMeasuring = measuring_;
        measuring_ = false;
        autoSaveTimer_.stop();
        synthTimer_.stop();
        if (wasMeasuring) writeMeasuringMarker(false);
        if (OnMeasurementFinished) OnMeasurementFinished();
    }
    memShortageSaveCount_ = 0;
}

// --- pulses --------------------------------------------------------------------------------

void TErgoluxModel::NewEnergyVal(bool negative, float energy, double time) {
    lastEnergy_ = energy;
    if (averageIndex_ >= averageLength_) averageIndex_ = 0;
    averageBuffer_[static_cast<std::size_t>(averageIndex_++)] = energy;
    if (averageFilled_ < averageLength_) ++averageFilled_;

    if (TEnergy* m = mainMeasurement_) {
        TMeasurementInformation& info = m->Information();
        const bool paused = info.AutoStopMode == 1 && info.ShotCounter > info.AutoStopCounter - 1;
        // Once the stop limit is reached, pulses delivered while the stop is still being carried
        // out (the automatic save lets them in) must not be recorded beyond the limit.
        if (!paused && measuring_ && info.AutoStopMode >= 2 && maxShotReached_) {
            logInformation(Pad("NewEnergyVal()", 30) + " Exit due to fMaxShotReached=true");
            return;
        }
        // While the failure of a recording is being reported, pulses that the warning's event loop
        // delivers would fail again and stack warning upon warning.
        if (!paused && measuring_ && !recordingFailed_) {
            try {
                m->AddValue(energy, time);
                if (info.AutoStopMode != 0) {
                    if (info.ShotCounter < info.AutoStopCounter - 1) {
                        ++info.ShotCounter;
                    } else if (info.AutoStopMode == 1) {
                        ++info.ShotCounter;
                        sound_->PlayStopMelody();
                        const DialogResult answer =
                            ui_.Ask("Ergolux: Measurement paused",
                                    "Measurement paused. Click OK to proceed. Click Cancel to stop.",
                                    DialogButtons::OkCancel, DialogIcon::Question);
                        // The question's event loop may have closed the measurement.
                        const bool stillListed = isListed(m);
                        if (answer != DialogResult::Ok) ActivateMeasuring(false);
                        if (stillListed) info.ShotCounter = 0;
                    } else {
                        if (maxShotReached_) {
                            logInformation(Pad("NewEnergyVal()", 30) + " Exit due to fMaxShotReached=true");
                            return;
                        }
                        maxShotReached_ = true;
                        sound_->PlayStopMelody();
                        AutoSaveTimerHandler();
                        logInformation(Pad("NewEnergyVal()", 30) +
                                       " AutoStopCounter=" + std::to_string(info.AutoStopCounter) + " erreicht");
                        ActivateMeasuring(false);
                    }
                }
            } catch (const std::exception& e) {
                stopMeasuringBecauseOf(e.what());
            } catch (...) {
                stopMeasuringBecauseOf("unknown exception");
            }
        }
    }

    NotifyObservers();
    if (negative) valueWarningCountdown_ = kValueWarningTicks;
}

void TErgoluxModel::stopMeasuringBecauseOf(const std::string& what) {
    ErrorHandler().LogError(rmLogOnly, Process(), kNewEnergyValCode, Pad("NewEnergyVal()", 30), " Exception=%s" + what);
    recordingFailed_ = true;
    ui_.ShowMessage("Warning", "TErgoluxModel.NewEnergyVal()\r\nMeasurement stopped due to Exception " + what,
                    DialogIcon::Warning);
    recordingFailed_ = false;
    ActivateMeasuring(false);
}

double TErgoluxModel::CurrentAverage() const {
    if (averageFilled_ < averageLength_) return -1.0;
    double sum = 0.0;
    for (int i = 0; i < averageLength_; ++i) sum += averageBuffer_[static_cast<std::size_t>(i)];
    return sum / averageLength_;
}

int TErgoluxModel::AverageCount() const {
    static constexpr int counts[] = {1, 2, 5, 10};
    // Values outside 0..3 (hand-edited settings) count as the default, 10 pulses.
    const int index = settings_->AverageCountIndex;
    return (index >= 0 && index <= 3) ? counts[index] : 10;
}

void TErgoluxModel::CycleAverageCount(bool up) {
    int index = settings_->AverageCountIndex;
    if (index < 0 || index > 3) index = 3;
    index = up ? (index == 3 ? 0 : index + 1) : (index == 0 ? 3 : index - 1);
    settings_->AverageCountIndex = static_cast<decltype(settings_->AverageCountIndex)>(index);
    ResetAverage();
}

void TErgoluxModel::ResetAverage() {
    averageLength_ = AverageCount();
    averageFilled_ = 0;
    averageIndex_ = 0;
}

void TErgoluxModel::ValueWarningTick() {
    if (valueWarningCountdown_ > 0) --valueWarningCountdown_;
}

// --- meter ---------------------------------------------------------------------------------

bool TErgoluxModel::IsConnected() const { return device_->IsConnected(); }
int TErgoluxModel::DeviceCount() const { return device_->DeviceCount(); }

tDeviceListElement TErgoluxModel::DeviceListEntry(int index) const { return device_->DeviceList(index); }
tDeviceListElement TErgoluxModel::ConnectedDevice() const { return device_->ConnectedDevice(); }

std::string TErgoluxModel::ConnectedTag() const { return FieldText(device_->ConnectedDevice().aucTag); }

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
    if (!measuring_) device_->SendDeviceTime(NowAsDateTime());
}

void TErgoluxModel::handleStatusChanged() {
    // A meter reports its scaling factor only with its first status, which may come after
    // measuring started; a measurement that began with it unknown (0) takes it from there.
    if (measuring_ && mainMeasurement_ && mainMeasurement_->Information().UsedScalingFactor == 0)
        mainMeasurement_->Information().UsedScalingFactor = ScaleFactor();
    if (OnStatusChanged) OnStatusChanged(*this);
}

void TErgoluxModel::handleDeviceListChanged() {
    SendDeviceTimeIfIdle();
    if (OnDeviceListChanged) OnDeviceListChanged();
}

// --- saving while measuring ----------------------------------------------------------------

std::string TErgoluxModel::AutoSavePath() const { return SystemInfo().GetLocalAppDataFolder() + "/" + autoSaveName_; }

void TErgoluxModel::AutoSaveTimerHandler() {
    TEnergy* m = mainMeasurement_;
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
    pumpEventsWhileSaving_ = true;
    const bool ok = m->Save(path, errorText);
    pumpEventsWhileSaving_ = false;
    if (isListed(m)) {
        m->Information().FileName = fileName;
        m->SetModified(modified || m->Count() > autoSavedCount_);
    }

    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::string line = Pad("AutoSaveTimerHandler()", 30) + " hauptMessung.Save()=" + Pad(ok ? "True" : "False", 6) +
                       ": Saved " + std::to_string(autoSavedCount_) + " data points to file <" + autoSaveName_ +
                       "> in " + std::to_string(ms) + "ms";
    if (!ok) line += " ERROR=" + errorText;
    logInformation(line);
}

void TErgoluxModel::MemShortageSave() {
    TEnergy* m = mainMeasurement_;
    if (!m || m->Saving()) return;

    const bool autoSaveWasActive = autoSaveTimer_.isActive();
    autoSaveTimer_.stop();
    const bool synthWasActive = synthTimer_.isActive();
    synthTimer_.stop();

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
        // The emptied series must not wait until it outgrows the old one before the next
        // automatic save.
        autoSavedCount_ = 0;
    } else {
        // Emptying the series after a failed save would throw the pulses away: keep them.
        m->SetModified(modified);
        ui_.ShowMessage("Warning", errorText, DialogIcon::Warning);
    }

    if (autoSaveWasActive || measuring_) autoSaveTimer_.start();
    if (synthWasActive) synthTimer_.start();
}

void TErgoluxModel::ReportMemShortageSaves() {
    if (!mainMeasurement_ || memShortageSaveCount_ <= 0) return;
    const std::string& fileName = mainMeasurement_->Information().FileName;
    const std::string folder =
        fileName.empty() ? SystemInfo().GetLocalAppDataFolder() + "/" : fs::path(fileName).parent_path().string() + "/";
    const std::string text = memShortageSaveCount_ == 1
                                 ? "One measurement has been saved to " + folder + " due to a shortage of memory."
                                 : std::to_string(memShortageSaveCount_) + " measurements have been saved to " +
                                       folder + " due to a shortage of memory.";
    ui_.ShowMessage("Warning", text, DialogIcon::Warning);
}

// --- recovery after an unclean end -------------------------------------------------------

std::string TErgoluxModel::markerPath() const { return AutoSavePath() + ".measuring"; }

// While measuring, a marker file beside the automatic save holds this process's id. It is
// removed when measuring stops and when the model is destroyed; finding it at the next start,
// with its process gone, means the last run ended while measuring.
void TErgoluxModel::writeMeasuringMarker(bool measuring) {
    std::error_code ec;
    if (!measuring) {
        fs::remove(markerPath(), ec);
        return;
    }
    fs::create_directories(fs::path(markerPath()).parent_path(), ec);
    std::ofstream out(markerPath(), std::ios::trunc);
    out << ::getpid() << "\n";
}

TEnergy* TErgoluxModel::OfferRecovery() {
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
        logInformation(Pad("OfferRecovery()", 30) + " Answer=No <" + autoSave + ">");
        return nullptr;
    }

    auto recovered = std::make_unique<TEnergy>();
    std::string errorText;
    if (!recovered->Load(autoSave, errorText)) {
        logInformation(Pad("OfferRecovery()", 30) + " Load failed <" + autoSave + "> " + errorText);
        ui_.ShowMessage("File could not be opened", errorText, DialogIcon::Warning);
        return nullptr;
    }
    // It belongs to no file of the user's yet, and must be saved before it is closed.
    recovered->Information().FileName.clear();
    recovered->SetModified(true);
    logInformation(Pad("OfferRecovery()", 30) + " Recovered " + std::to_string(recovered->Count()) + " data points <" +
                   autoSave + ">");
    return &AddMeasurement(std::move(recovered));
}

// --- synthetic values ----------------------------------------------------------------------

void TErgoluxModel::StartSyntheticValues() {
    autoSaveTimer_.stop();
    synthTimer_.start();
}

void TErgoluxModel::NewSynthValue() {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> zeroToTen(0, 10);
    try {
        TEnergy* m = mainMeasurement_;
        if (!m) throw std::runtime_error("no measurement to add synthetic values to");
        const double now = NowAsDateTime();
        for (int i = 0; i < kSynthValuesPerTick; ++i) {
            const double value = m->Count() == 0 ? 1.0 : zeroToTen(random) + m->Energies()[m->Count() - 1] - 5.0;
            m->AddValue(static_cast<float>(value), now);
        }
    } catch (const std::exception& e) {
        ActivateMeasuring(false);
        ui_.ShowMessage("Warning", std::string("NewSynthValue: Error: ") + e.what(), DialogIcon::Warning);
    }
}

// --- measurement collection ----------------------------------------------------------------

TEnergy* TErgoluxModel::Measurement(int index) const {
    if (index < 0 || index >= MeasurementCount()) return nullptr;
    return measurements_[static_cast<std::size_t>(index)].get();
}

TEnergy& TErgoluxModel::AddMeasurement(std::unique_ptr<TEnergy> measurement) {
    TEnergy* m = measurement.get();
    m->OnProgress = [this, m](int percent) {
        if (OnProgress) OnProgress(*m, percent);
        if (pumpEventsWhileSaving_) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    measurements_.push_back(std::move(measurement));
    if (!mainMeasurement_) mainMeasurement_ = m;
    return *m;
}

void TErgoluxModel::SetMainMeasurement(TEnergy* measurement) {
    if (measurement && !isListed(measurement)) return;
    mainMeasurement_ = measurement;
    if (measurement) SetSelected(measurement, true);
}

bool TErgoluxModel::isListed(const TEnergy* measurement) const {
    return std::any_of(measurements_.begin(), measurements_.end(),
                       [measurement](const auto& p) { return p.get() == measurement; });
}

bool TErgoluxModel::IsSelected(const TEnergy* measurement) const {
    return std::find(selected_.begin(), selected_.end(), measurement) != selected_.end();
}

void TErgoluxModel::SetSelected(const TEnergy* measurement, bool selected) {
    auto it = std::find(selected_.begin(), selected_.end(), measurement);
    if (selected && it == selected_.end() && isListed(measurement)) selected_.push_back(measurement);
    if (!selected && it != selected_.end()) selected_.erase(it);
}

bool TErgoluxModel::AskSaveBeforeClose(TEnergy* measurement) {
    if (!measurement || !measurement->Modified()) return false;
    const TMeasurementInformation& info = measurement->Information();
    const std::string name = !info.NameOfMeasurement.empty() ? info.NameOfMeasurement
                             : !info.FileName.empty()        ? info.FileName
                                                             : "the measurement";
    switch (ui_.Ask("Warning", "Do you want to save " + name + " before closing?", DialogButtons::YesNoCancel,
                    DialogIcon::Question)) {
        case DialogResult::Yes:
            // A save that was tried and failed keeps the measurement open: closing it now would
            // lose the pulses the user just asked to keep.
            return saveMeasurement(measurement) == SaveOutcome::Failed;
        case DialogResult::Cancel:
            return true;
        default:
            return false;
    }
}

bool TErgoluxModel::CloseMeasurement(TEnergy* measurement) {
    if (!isListed(measurement)) return false;
    if (AskSaveBeforeClose(measurement)) return false;
    // Pulses must never go on into another measurement than the one the user started.
    if (measurement == mainMeasurement_ && measuring_) ActivateMeasuring(false);
    // The question's event loop, and the owner's handler of the end of measuring, may have
    // changed the list: look the measurement up only now.
    auto it = std::find_if(measurements_.begin(), measurements_.end(),
                           [measurement](const auto& p) { return p.get() == measurement; });
    if (it == measurements_.end()) return true;
    const bool wasMain = measurement == mainMeasurement_;
    SetSelected(measurement, false);
    measurements_.erase(it);
    if (wasMain) SetMainMeasurement(measurements_.empty() ? nullptr : measurements_.front().get());
    return true;
}

bool TErgoluxModel::CloseAll() {
    // Ask about a snapshot: the list may change while a question is open.
    std::vector<TEnergy*> snapshot;
    for (const auto& p : measurements_) snapshot.push_back(p.get());
    for (TEnergy* m : snapshot) {
        if (isListed(m) && AskSaveBeforeClose(m)) return false;
    }
    if (measuring_) ActivateMeasuring(false);
    mainMeasurement_ = nullptr;
    selected_.clear();
    measurements_.clear();
    SetMainMeasurement(nullptr);
    return true;
}

void TErgoluxModel::SaveMeasurement(TEnergy* measurement) { saveMeasurement(measurement); }

TErgoluxModel::SaveOutcome TErgoluxModel::saveMeasurement(TEnergy* measurement) {
    SaveOutcome outcome = SaveOutcome::NotSaved;
    try {
        ReportMemShortageSaves();
        // A save of it may already be running further up this thread (its progress lets
        // pulses in, and a stop at the shot limit can ask to save): one at a time.
        if (!measurement || measurement->Saving()) return outcome;

        FileDialogRequest request;
        request.name = "SaveDialog1";
        request.filter = "KIV energy values (*.kiv)|*.kiv";
        request.title = "Save file to";
        const std::string& current = measurement->Information().FileName;
        if (!current.empty()) request.initialFolder = fs::path(current).parent_path().string();
        std::string proposed = fileNameConstructor_->BuildFileName(measurement);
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
                line = Pad("SaveMeasurement()", 30) + " Answer=Yes or Overwrite";
                std::string errorText;
                // A save of a long recording takes seconds: keep taking pulses from the library's
                // queue meanwhile, as the automatic save does.
                const bool recording = measuring_ && measurement == mainMeasurement_;
                pumpEventsWhileSaving_ = recording;
                const bool saved = measurement->Save(chosen, errorText);
                pumpEventsWhileSaving_ = false;
                if (saved) {
                    line += " - Save(" + chosen + ")=OK";
                    outcome = SaveOutcome::Saved;
                } else {
                    // A failed save keeps the measurement's unsaved changes.
                    measurement->SetModified(true);
                    outcome = SaveOutcome::Failed;
                    line += " - Save(" + chosen + ")=Error " + errorText;
                    ui_.ShowMessage("Save measurement data",
                                    "Save data to file " + chosen + "\r\nfailed:\r\n" + errorText, DialogIcon::Error);
                }
            } else {
                line = Pad("SaveMeasurement()", 30) + " Answer=No Overwrite";
            }
        } else {
            line = Pad("SaveMeasurement()", 30) + " Answer=Cancel";
        }
        logInformation(line);
    } catch (...) {
        // Failures around the dialog (for example from the file-name template) end the command
        // without a message.
    }
    return outcome;
}

void TErgoluxModel::logInformation(const std::string& message) const {
    ErrorHandler().LogInformation(rmLogOnly, Process(), message);
}

}  // namespace ergolux
