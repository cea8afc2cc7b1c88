#pragma once
// TErgoluxModel_Main: the main window. It owns the application model from its creation to its
// destruction and puts the window's parts together:
//
//   menu bar + tool bars ....... TMainActions   (actions_: every command as a QAction)
//   measurement tree ........... TMeasurementTree over TMeasurementTreeModel (fMessVST)
//   left panel ................. TValuesPanel   (current value, auto stop, statistic, range)
//   chart area ................. TMainChart     (fChart: TErgoluxPlot, a QwtPlot)
//   status bar ................. TStatusPanels  (four panels)
//   worker loops ............... TWorkerLoop    (fDisplayThread, fResourcesThread)
//   dialogs .................... TScalingForm (view options), further dialogs as they come
//   live display, statistic range, chart commands, commands, output commands, resource
//   monitor, start-up (command line, hand-over) ... each owns its state and sees the window
//   through IMainWindowContext, which the window implements; no part includes this header.
//
// Two layouts: the chart mode (everything) and the compact mode (only the current value and the
// range, 310 by 200 pixels, not resizable), switched by ToggleChartMode and remembered in the
// settings.
//
// Files are read and written on worker threads (TFileWork) behind a window-modal progress
// window; a measurement being read or written is "busy" (IsBusy) and every command that would
// touch it stays disabled until it is done. Measurements that are being read are not in the
// model's list yet.
//
// Everything here runs on the main thread.

#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "data/ergolux_value_converter.h"
#include "gui/mainwindow/main_window_context.h"

class QHBoxLayout;
class QSplitter;

namespace ergolux {

class IUserInterface;
class TChartCommands;
class TEnergy;
class TErgoluxCurrValueForm;
class TMeterLossBanner;
class TOpenProblems;
class TFrmKIVOptions;
class TMainCommands;
class TResourceMonitor;
class TSplashScreenErgoluxForm;
class TErgoluxModel;
class THistoWindow;
class TLiveDisplay;
class TMainActions;
class TMeasurementInformation;
class TMeasurementPreload;
class TMainChart;
class TOutputCommands;
class TMeasurementTree;
class TMeasurementTreeModel;
class TQtUserInterface;
class TScalingForm;
class TStartUp;
class TStatisticRange;
class TStatusPanels;
class TValuesPanel;
class TWorkerLoop;

// What the window is given from outside. Tests replace the user interface and the model.
struct TMainWindowSetup {
    // Where questions and messages go; null: the window's own message boxes and file dialogs.
    IUserInterface* ui = nullptr;
    // Creates the model; null: the real one (reads the settings, loads the driver library).
    // May throw: the window then reports it and stays without a model (Created() is false).
    std::function<std::unique_ptr<TErgoluxModel>(IUserInterface& ui)> createModel;
};

class TErgoluxModel_Main : public QMainWindow, public IMainWindowContext {
    Q_OBJECT
public:
    using IMainWindowContext::ClassName;
    using IMainWindowContext::DrawingIntervalMs;
    // The compact window; larger only when its texts need more room (CompactSize).
    static constexpr int CompactWidth = 310;
    static constexpr int CompactHeight = 200;
    static constexpr int CompactValuesWidth = 190;
    static constexpr int ResourceIntervalMs = 1000;
    static constexpr int ShotsRefreshMs = 100;  // the main measurement's "Shots" cell, at most 10 a second

    // FormCreate: creates the model and everything the window needs. When the model cannot be
    // created, says so ("... Please reinstall Ergolux software.") and stays an empty shell:
    // Created() is false and the window must not be shown.
    explicit TErgoluxModel_Main(TMainWindowSetup setup = {}, QWidget* parent = nullptr);
    // FormClose (if not yet done) and FormDestroy: stops the loops, frees the model (which writes
    // the settings).
    ~TErgoluxModel_Main() override;

    bool Created() const { return created_; }
    TErgoluxModel* Model() const override { return Model_.get(); }
    IUserInterface& UserInterface() const override { return *ui_; }
    QWidget& Widget() override { return *this; }
    bool Closed() const override { return closed_; }
    bool ClosingOnSignal() const override { return !closingSignal_.empty(); }

    // --- parts (for the commands, the chart, the dialogs and tests) ------------------------
    TMainActions& Actions() const override { return *actions_; }
    TMainChart& Chart() const override { return *chart_; }
    TMeasurementTree& Tree() const override { return *fMessVST; }
    TMeasurementTreeModel& TreeModel() const override { return *treeModel_; }
    TValuesPanel& Values() const override { return *values_; }
    TStatusPanels& StatusPanels() const override { return *fStatusBar; }
    TErgoluxCurrValueForm& CurrValueForm() const { return *CurrValueForm_; }
    TScalingForm& ScalingForm() const { return *scalingForm_; }
    TMainCommands& Commands() const { return *commands_; }
    TResourceMonitor& Resources() const { return *resources_; }
    TSplashScreenErgoluxForm& InfoForm() const { return *infoForm_; }
    TFrmKIVOptions& OptionsForm() const { return *optionsForm_; }
    TStatisticRange& Statistic() const override { return *statistic_; }
    TLiveDisplay& Live() const override { return *live_; }
    TChartCommands& ChartCommands() const override { return *chartCommands_; }
    THistoWindow* Histogram() const override { return histogram_; }
    TStartUp& StartUp() const { return *startUp_; }
    // Print, export, analog display, help.
    TOutputCommands& OutputCommands() const { return *output_; }
    TWorkerLoop& DisplayLoop() const { return *fDisplayThread; }
    TWorkerLoop& ResourceLoop() const override { return *fResourcesThread; }
    QTimer& DrawingTimer() override { return tmrZeichen; }
    QTimer& ResourceTimer() override { return tmrAuslastung; }
    // The user's own number format, taken before the application's format was set.
    const QLocale& LocaleFormat() const override { return LocaleFormat_; }
    TErgoluxValueConverter& Converter() override { return Converter_; }

    // --- start (TStartUp does the work) -------------------------------------------------------
    void PlugSimulatedMeter(double rateHz);
    void RecordTo(const QString& fileName, std::optional<double> seconds);
    // A termination signal (SIGTERM, SIGHUP: the session ends, the terminal that started the
    // window closed; SIGINT) closes the window without a question, since nobody may be there to
    // answer: measuring stops, a recording is saved to its file, every other unsaved measurement
    // to a new file in the data folder (or another place that takes it), each said on standard
    // error and in the log, and the window closes. signalName: "SIGHUP", ...
    void CloseOnSignal(const char* signalName);
    void OpenAtStart(const QStringList& paths, TMeasurementPreload* preload = nullptr);
    void ScreenshotWhenReady(const QString& fileName);
    // The start is done: the window was shown, the files given at start are open and a recording
    // asked for has ended. Ready() is emitted once when that happens.
    bool IsReady() const;

    // --- window -------------------------------------------------------------------------------
    void ToggleChartMode(bool on);
    bool ChartModeOn() const;
    // The size of the compact window: 310 by 200, or what its contents need with the desktop's
    // font where that is more.
    QSize CompactSize() const;
    void RefreshDeviceMenu();
    // Logs a worker loop's report: 3 as information, 5 as an error (code 551).
    void HandleMessage(int kind, const QString& text) override;
    // Closes the window as the user would (questions included).
    void mnuCloseClick() { close(); }

    // --- measurements and the tree ---------------------------------------------------------------
    // Opens one measurement file (read on a worker thread behind the progress window) and adds
    // it to the model; null when there is no such file or it could not be read ("File could not
    // be opened"). Does not add it to the tree.
    TEnergy* OpenMeasurementFile(const QString& path);
    // Opens several files one after the other, each added to the tree; one chart rebuild at the
    // end. While not measuring, the last one opened becomes the main measurement.
    void OpenMeasurementFiles(const QStringList& paths) override;
    void FuegeDemTreeEineMessungHinzu(TEnergy* measurement, bool rebuild) override;
    std::vector<TEnergy*> GetSelectedMeasurementsList() const override;
    // Makes the row's measurement the main measurement and the only selected row.
    void MessChange(TEnergy* measurement) override;
    TEnergy* FocusedMeasurement() const override { return FocusedMeasurement_; }
    void SetFocusedMeasurement(TEnergy* measurement) override { FocusedMeasurement_ = measurement; }
    // A new measurement with the default information, which the user edits first
    // (EditNewMeasurementInformation); added to the model and the tree. Null when the user
    // cancelled.
    TEnergy* ErzeugeNeueMessung() override;
    // Lets the user fill in a new measurement's information; false when cancelled. Unset: the
    // default information is taken as it is.
    std::function<bool(TMeasurementInformation& information)> EditNewMeasurementInformation;

    // Being written on a worker thread; commands that touch it stay disabled. (A measurement being
    // read is not in the model's list yet.)
    bool IsBusy(const TEnergy* measurement) const override { return busy_.count(measurement) != 0; }
    bool AnyBusy() const override;
    bool BatchOpening() const override { return batchOpening_; }
    // Saves a measurement to fileName on a worker thread behind the progress window (the model's
    // save of the user's measurement comes here). Returns TEnergy::Save's result.
    bool RunSave(TEnergy& measurement, const std::string& fileName, std::string& errorText) override;

    // --- chart and statistics ------------------------------------------------------------------
    // Builds every series anew (the next display cycle draws in any case), places the cursors and
    // clears status panel 3 (unless it shows dropped pulses). Throws when the chart cannot be built.
    void RebuildChart() override;
    // Computes and shows the statistics of the cursor range.
    void RefreshStatistik() override;

    // --- live display -------------------------------------------------------------------------
    // Start/Stop (F9, the big button).
    void actStartStopExecute();
    void RefreshAnzeigen() override;
    void RefreshKIVStatusAnzeigen();
    void MeasurementFinished() override;
    // One display cycle (the display loop runs it on the main thread).
    void DisplayCycle();
    // One resource cycle (the resource loop runs it on the main thread).
    void ResourceCycle();
    // Commands' enabled, checked and visible states (run at idle time).
    void UpdateActions() override;

public Q_SLOTS:
    // A later start handed these files over: they are opened one list at a time, in the order
    // the lists came, each file added to the tree, and the window comes to the front.
    void HandOver(const QStringList& paths);

Q_SIGNALS:
    void Ready();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void FormDestroy();
    void buildLayout();
    void connectCommands();
    void storeWindowSize();
    void FormKeyDown(QKeyEvent* event);
    void afterFileWork();
    void saveWithoutQuestions();
    void setTitle(const QString& tail, const QString& separator);
    void logInformation(const std::string& message) const;

    TMainWindowSetup setup_;
    std::unique_ptr<TQtUserInterface> ownUi_;
    IUserInterface* ui_ = nullptr;
    std::unique_ptr<TErgoluxModel> Model_;
    bool created_ = false;
    bool shown_ = false;
    bool closed_ = false;
    bool closeWhenIdle_ = false;  // closing was asked for while a file was read or written
    std::string closingSignal_;    // the signal that closes the window, empty before one came
    bool savingOnSignal_ = false;  // re-entry guard of saveWithoutQuestions
    TErgoluxValueConverter Converter_;
    QLocale LocaleFormat_;

    TMainActions* actions_ = nullptr;
    TMeasurementTreeModel* treeModel_ = nullptr;
    TMeasurementTree* fMessVST = nullptr;
    TErgoluxCurrValueForm* CurrValueForm_ = nullptr;
    TValuesPanel* values_ = nullptr;
    TMeterLossBanner* meterLossBanner_ = nullptr;
    // Files of the batch being opened that could not be (said once at its end); null outside one.
    TOpenProblems* openProblems_ = nullptr;
    void reportOpenProblem(const QString& path, const QString& reason);
    void keepFrameOnScreen();
    TMainChart* chart_ = nullptr;
    TStatusPanels* fStatusBar = nullptr;
    TScalingForm* scalingForm_ = nullptr;
    TMainCommands* commands_ = nullptr;
    std::unique_ptr<TResourceMonitor> resources_;
    TSplashScreenErgoluxForm* infoForm_ = nullptr;
    TFrmKIVOptions* optionsForm_ = nullptr;
    TStatisticRange* statistic_ = nullptr;
    TLiveDisplay* live_ = nullptr;
    TChartCommands* chartCommands_ = nullptr;
    THistoWindow* histogram_ = nullptr;
    TOutputCommands* output_ = nullptr;
    QWidget* chartModeArea_ = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* pnlTree = nullptr;
    QWidget* compactArea_ = nullptr;
    QHBoxLayout* compactLayout_ = nullptr;

    TWorkerLoop* fDisplayThread = nullptr;
    TWorkerLoop* fResourcesThread = nullptr;
    QTimer tmrZeichen;
    QTimer tmrAuslastung;
    QTimer shotsTimer_;
    QTimer actionUpdateTimer_;

    TEnergy* FocusedMeasurement_ = nullptr;
    std::set<const TEnergy*> busy_;
    std::unique_ptr<TStartUp> startUp_;
    bool batchOpening_ = false;  // a batch of files is being opened
    bool sizeRestoring_ = false;  // the program sizes or places the window: not the user's size
};

}  // namespace ergolux
