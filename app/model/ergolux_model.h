#pragma once
// The application model: turns the meter's pulses into measurements and keeps the open
// measurements. It owns the driver binding, the settings and its parts, each with one job:
//   TMeasurementList    the open measurements, the main one and the selection
//   TCurrentValue       the latest pulse, its running average and the negative-pulse warning
//   TMeasuringControl   starting, recording with the auto-stop limit, pausing and stopping
//   TSafetySaver        the automatic save, memory-shortage saves and recovery after a crash
//   TSyntheticSource    synthetic pulses for trying the program without a meter
//   TMeasurementSaver   the user's save dialog and the question before closing
// The model wires them to the binding's events and answers for them to the window.
//
// Pulses arrive in batches (NewEnergyBatch); a single pulse (NewEnergyVal) is a batch of one, so
// the auto-stop rules exist once. A batch is handled as if its pulses came one by one (averaging,
// the value warning, the auto-stop count and the current value come out exactly the same), but it
// is appended to the measurement in one step, announced once to the observers of appended pulses
// (AttachAppendObserver) and reported to the observers once, who read the last pulse through
// LastEnergy(). While measuring, the model follows the library's count of dropped pulses: the
// main measurement keeps the pulses lost while it was recorded (its DroppedPulses) and the user is
// warned, once per start of measuring, when the first is lost.
//
// Threads: everything here runs on the thread that created the model (the main thread, with a
// running Qt event loop). The binding raises its events there, the timers fire there, and every
// question goes through IUserInterface, whose modal dialogs may run a nested event loop: pulses
// keep arriving while a question is open, so NewEnergyVal may run nested inside itself.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/energy.h"
#include "model/model_support.h"
#include "model/observer_pattern.h"
#include "model/sound.h"
#include "port/user_interface.h"

#include "sorvik.h"

namespace ergolux {

class TSorvikDevice;
class TPulseBatch;
class TSettingsStore;
class TErgoluxFileNameConstructor;
class TMeasurementList;
class TCurrentValue;
class TMeasuringControl;
class TSafetySaver;
class TMeterLossWatch;
class TSyntheticSource;
class TMeasurementSaver;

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
    // The meter was lost while measuring, or came back (MeterLost, MeterLossText tell which).
    std::function<void()> OnMeterLossChanged;
    // Progress of a listed measurement's load or save.
    std::function<void(TEnergy& sender, int percent)> OnProgress;
    // The user's save of a measurement (SaveMeasurement) begins, and has ended (saved: the file
    // was written). The save runs as long work through IUserInterface; in between, it changes the
    // measurement's file name on its own thread: nothing may read the record meanwhile.
    std::function<void(TEnergy& measurement)> OnSaveBegins;
    std::function<void(TEnergy& measurement, const std::string& fileName, bool saved)> OnSaveEnded;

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
    bool Measuring() const;

    // --- pulses and current value ----------------------------------------------------------
    // One pulse, as if from the binding: a batch of one.
    void NewEnergyVal(bool negative, float energy, double time);
    // Pulses from the binding (its OnNewPulses handler): takes every pulse of the batch, runs by
    // runs, notifying the observers once per run (normally once per batch; a pulse that reaches
    // an auto-stop limit is a run of its own).
    void NewEnergyBatch(TPulseBatch& pulses);
    // The latest pulse's energy (µJ); 0 before the first.
    double LastEnergy() const;
    // Observers of the pulses appended to a measurement, by the meter's batches or the synthetic
    // values (see IAppendObserver). Not owned; detach before the observer goes.
    void AttachAppendObserver(IAppendObserver* observer) { appendObservers_.Attach(observer); }
    void DetachAppendObserver(IAppendObserver* observer) { appendObservers_.Detach(observer); }
    // Mean of the last AverageCount pulses; -1 until that many arrived since the last reset.
    double CurrentAverage() const;
    int AverageCount() const;
    void CycleAverageCount(bool up);
    // 0..3: 1, 2, 5 or 10 pulses averaged (other values are ignored); the average starts afresh.
    void SetAverageCountIndex(int index);
    void ResetAverage();
    bool ValueWarning() const;

    // --- meter -----------------------------------------------------------------------------
    bool IsConnected() const;
    // The meter went while measuring and is not back; the text to show ("Meter lost after N
    // pulses at hh:mm:ss", or that it is back and measuring continues), empty when nothing happened.
    bool MeterLost() const;
    std::string MeterLossText() const;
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

    // Stops measuring once this many pulses were recorded since measuring started (0: no limit),
    // exactly, however the pulses are batched. Unlike the record's auto-stop it plays no melody
    // and saves nothing automatically: for tools that save the measurement themselves.
    void SetRecordLimit(std::int64_t pulses);

    // --- lost pulses -----------------------------------------------------------------------
    // The caption of the warning about dropped pulses (a message through IUserInterface).
    static constexpr const char* DroppedPulsesCaption = "Pulses lost";
    // The caption of the message about a failed automatic save (shown once until one succeeds).
    static constexpr const char* AutoSaveFailedCaption = kAutoSaveFailedCaption;
    // "N pulses were dropped" ("1 pulse was dropped").
    static std::string DroppedPulsesText(std::int64_t count);
    // Reads the library's count of dropped pulses and adds what is new to the main measurement
    // while measuring. The model calls it after every batch and every 200 ms.
    void FollowDroppedPulses();

    // --- saving while measuring ------------------------------------------------------------
    // Path of the automatic save, without extension ("<data folder>/AutoSave-<process id>"); the
    // file is its journal, AutoSaveJournalPath().
    std::string AutoSavePath() const;
    std::string AutoSaveJournalPath() const;
    // Another name for the automatic save (and its recovery marker), so that a second program on
    // the same data folder (the command-line tool) never overwrites the application's journal.
    void SetAutoSaveName(std::string name);
    // The journal outlives the model (a run that could save its pulses nowhere else).
    void KeepAutoSave();
    // The automatic saves whose name begins with namePrefix left by runs that ended while
    // measuring (their process is gone): paths of the journals.
    static std::vector<std::string> OrphanedAutoSaves(const std::string& namePrefix);
    int AutoSaveIntervalMs() const;
    // The automatic save's period in minutes (setting "AutoSaveInterval"); the timer follows.
    void SetAutoSaveInterval(std::int32_t minutes);
    void AutoSaveTimerHandler();
    void MemShortageSave();
    void ReportMemShortageSaves();
    int MemShortageSaveCount() const;

    // After a run that ended while measuring without closing the model: offers the automatic
    // save for recovery. On Yes the saved pulses come back as a new, unsaved measurement (added
    // to the list and returned); otherwise null. Asks at most once per unclean end.
    TEnergy* OfferRecovery();

    // --- synthetic values (testing without a meter) ----------------------------------------
    // Switches the synthetic-value generator on and the automatic save off.
    void StartSyntheticValues();
    bool SyntheticValuesRunning() const;
    void NewSynthValue();

    // --- measurement collection ------------------------------------------------------------
    int MeasurementCount() const;
    TEnergy* Measurement(int index) const;
    TEnergy* MainMeasurement() const;
    // Takes ownership; becomes the main measurement when there is none.
    TEnergy& AddMeasurement(std::unique_ptr<TEnergy> measurement);
    // Null or a listed measurement; a measurement that is not in the list is refused.
    void SetMainMeasurement(TEnergy* measurement);
    bool CloseMeasurement(TEnergy* measurement);
    bool CloseAll();
    void SaveMeasurement(TEnergy* measurement);
    // Saves a listed measurement to fileName without asking (as SaveMeasurement saves once the
    // user chose the file, long work included). False with the reason on failure.
    bool SaveMeasurementTo(TEnergy& measurement, const std::string& fileName, std::string& errorText);
    bool AskSaveBeforeClose(TEnergy* measurement);
    // After a failed save to fileName: saves a copy on another file system and says where
    // (TMeasurementSaver::SaveElsewhere). True when the copy was written.
    bool SaveElsewhere(TEnergy& measurement, const std::string& fileName, const std::string& errorText);

    // Handler of the 200 ms tick: counts the value warning down.
    void ValueWarningTick();

    static constexpr const char* ClassName = kModelClassName;

    // The selected flag of a measurement (the tree and the chart show selected measurements for
    // comparison); set when it becomes the main measurement.
    bool IsSelected(const TEnergy* measurement) const;
    void SetSelected(const TEnergy* measurement, bool selected);

private:
    void handleStatusChanged();
    void handleDeviceListChanged();
    // The connected meter's serial number as a measurement records it: without "#".
    std::string connectedSerialNumber() const;
    void warnDroppedPulses(const TEnergy& measurement, std::int64_t count);
    void announceAppended(TEnergy& measurement, std::int32_t first, std::int32_t count,
                          std::span<const std::uint8_t> negatives);

    IUserInterface& ui_;
    // Declared first so that it is destroyed last: freeing it unloads the driver library.
    std::unique_ptr<TSorvikDevice> device_;
    std::unique_ptr<ISound> sound_;
    std::unique_ptr<TSettingsStore> settings_;
    std::unique_ptr<TErgoluxFileNameConstructor> fileNameConstructor_;
    // The parts below refer to those declared before them.
    std::unique_ptr<TMeasurementList> measurements_;
    std::unique_ptr<TCurrentValue> currentValue_;
    std::unique_ptr<TSyntheticSource> synthetic_;
    std::unique_ptr<TSafetySaver> safetySaver_;
    std::unique_ptr<TMeterLossWatch> meterLoss_;
    std::unique_ptr<TMeasuringControl> measuringControl_;
    std::unique_ptr<TMeasurementSaver> saver_;

    QTimer clockTimer_;
    QTimer tickTimer_;
    TObserverList<IAppendObserver> appendObservers_;
    std::int64_t droppedSeen_ = 0;  // the library's count at the last look
    bool droppedWarned_ = false;    // since measuring started
};

}  // namespace ergolux
