#pragma once
// The application model: turns the meter's pulses into measurements and keeps the open
// measurements. It owns the driver binding, the settings, its timers and the measurement list.
//
// Threads: everything here runs on the thread that created the model (the main thread, with a
// running Qt event loop). The binding raises its events there, the timers fire there, and every
// question goes through IUserInterface, whose modal dialogs may run a nested event loop: pulses
// keep arriving while a question is open, so NewEnergyVal may run nested inside itself.

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/energy.h"
#include "model/observer_pattern.h"
#include "model/sound.h"
#include "port/user_interface.h"

#include "sorvik.h"

namespace ergolux {

class TSorvikDevice;
class TSettingsStore;
class TErgoluxFileNameConstructor;

class TErgoluxModel : public QObject, public ISubject {
    Q_OBJECT
public:
    // Reads the settings, loads the driver library and creates the driver object, connecting the
    // first meter found. Throws (std::exception) when the driver library cannot be loaded; the
    // model is then not created. sound: the stop melody (null: silent).
    explicit TErgoluxModel(IUserInterface& ui, std::unique_ptr<ISound> sound = nullptr, QObject* parent = nullptr);
    // Releases the observers, writes the settings, then frees the measurements, the timers and
    // the binding. Asks nothing: the owner has asked before.
    ~TErgoluxModel() override;

    TErgoluxModel(const TErgoluxModel&) = delete;
    TErgoluxModel& operator=(const TErgoluxModel&) = delete;

    // --- events (assigned by the owner) ----------------------------------------------------
    std::function<void()> OnMeasurementFinished;
    std::function<void()> OnDeviceListChanged;
    std::function<void(TErgoluxModel& sender)> OnStatusChanged;
    // Progress of a listed measurement's load or save.
    std::function<void(TEnergy& sender, int percent)> OnProgress;

    TSettingsStore& Settings() { return *settings_; }
    // Builds the proposed file names of the save dialog; holds the file-name template while the
    // program runs (it goes back into the settings when the model is destroyed).
    TErgoluxFileNameConstructor& FileNameConstructor() { return *fileNameConstructor_; }
    TSorvikDevice& Device() { return *device_; }
    IUserInterface& UserInterface() { return ui_; }

    // --- measuring -------------------------------------------------------------------------
    // Starts (asking before continuing a measurement of another meter or scaling factor) or
    // stops measuring into the main measurement. Without a main measurement nothing starts.
    void ActivateMeasuring(bool on);
    bool Measuring() const { return measuring_; }

    // --- pulses and current value ----------------------------------------------------------
    // One pulse from the binding (its OnNewData handler).
    void NewEnergyVal(bool negative, float energy, double time);
    double LastEnergy() const { return lastEnergy_; }
    // Mean of the last AverageCount pulses; -1 until that many arrived since the last reset.
    double CurrentAverage() const;
    int AverageCount() const;
    void CycleAverageCount(bool up);
    void ResetAverage();
    bool ValueWarning() const { return valueWarningCountdown_ > 0; }

    // --- meter -----------------------------------------------------------------------------
    bool IsConnected() const;
    int DeviceCount() const;
    tDeviceListElement DeviceListEntry(int index) const;
    tDeviceListElement ConnectedDevice() const;
    std::string ConnectedTag() const;
    double Frequency() const;
    double ScaleFactor() const;
    void GetRange(bool& automatic, int& range) const;
    int Attention() const;
    void ConnectDevice(int index);
    void DisconnectDevice();
    bool SetRange(bool automatic, int range);
    bool SetScaleFactor(double value);
    void SetTag(const std::string& text);
    void SendDeviceTimeIfIdle();

    // --- saving while measuring ------------------------------------------------------------
    // Path of the automatic save, without extension ("<data folder>/AutoSave"; the file is
    // AutoSave.kiv).
    std::string AutoSavePath() const;
    // Another name than "AutoSave" for the automatic save (and its recovery marker), so that a
    // second program on the same data folder (the command-line tool) never overwrites the
    // application's safety copy.
    void SetAutoSaveName(std::string name) { autoSaveName_ = std::move(name); }
    int AutoSaveIntervalMs() const { return autoSaveTimer_.interval(); }
    void AutoSaveTimerHandler();
    void MemShortageSave();
    void ReportMemShortageSaves();
    int MemShortageSaveCount() const { return memShortageSaveCount_; }

    // After a run that ended while measuring without closing the model: offers the automatic
    // save for recovery. On Yes the saved pulses come back as a new, unsaved measurement (added
    // to the list and returned); otherwise null. Asks at most once per unclean end.
    TEnergy* OfferRecovery();

    // --- synthetic values (testing without a meter) ----------------------------------------
    // Switches the synthetic-value generator on and the automatic save off.
    void StartSyntheticValues();
    bool SyntheticValuesRunning() const { return synthTimer_.isActive(); }
    void NewSynthValue();

    // --- measurement collection ------------------------------------------------------------
    int MeasurementCount() const { return static_cast<int>(measurements_.size()); }
    TEnergy* Measurement(int index) const;
    TEnergy* MainMeasurement() const { return mainMeasurement_; }
    // Takes ownership; becomes the main measurement when there is none.
    TEnergy& AddMeasurement(std::unique_ptr<TEnergy> measurement);
    // Null or a listed measurement; a measurement that is not in the list is refused.
    void SetMainMeasurement(TEnergy* measurement);
    bool CloseMeasurement(TEnergy* measurement);
    bool CloseAll();
    void SaveMeasurement(TEnergy* measurement);
    bool AskSaveBeforeClose(TEnergy* measurement);

    // Handler of the 200 ms tick: counts the value warning down.
    void ValueWarningTick();

    static constexpr const char* ClassName = "TErgoluxModel";

    // The selected flag of a measurement (the tree and the chart show selected measurements for
    // comparison); set when it becomes the main measurement.
    bool IsSelected(const TEnergy* measurement) const;
    void SetSelected(const TEnergy* measurement, bool selected);

private:
    enum class SaveOutcome { NotSaved, Saved, Failed };
    SaveOutcome saveMeasurement(TEnergy* measurement);
    bool isListed(const TEnergy* measurement) const;
    void handleStatusChanged();
    void handleDeviceListChanged();
    void logInformation(const std::string& message) const;
    void writeMeasuringMarker(bool measuring);
    std::string markerPath() const;
    void stopMeasuringBecauseOf(const std::string& what);

    IUserInterface& ui_;
    // Declared first so that it is destroyed last: freeing it unloads the driver library.
    std::unique_ptr<TSorvikDevice> device_;
    std::unique_ptr<ISound> sound_;
    std::unique_ptr<TSettingsStore> settings_;
    std::unique_ptr<TErgoluxFileNameConstructor> fileNameConstructor_;

    QTimer clockTimer_;
    QTimer tickTimer_;
    QTimer synthTimer_;
    QTimer autoSaveTimer_;

    std::string autoSaveName_ = "AutoSave";
    bool measuring_ = false;
    bool maxShotReached_ = false;
    bool pumpEventsWhileSaving_ = false;
    bool recordingFailed_ = false;  // a pulse could not be recorded; the stop is being reported
    std::int32_t autoSavedCount_ = 0;
    std::int32_t memShortageSaveCount_ = 0;
    double lastEnergy_ = 0.0;
    std::array<double, 10> averageBuffer_{};
    int averageLength_ = 10;
    int averageIndex_ = 0;
    int averageFilled_ = 0;
    int valueWarningCountdown_ = 0;

    std::vector<std::unique_ptr<TEnergy>> measurements_;
    std::vector<const TEnergy*> selected_;
    TEnergy* mainMeasurement_ = nullptr;
};

}  // namespace ergolux
