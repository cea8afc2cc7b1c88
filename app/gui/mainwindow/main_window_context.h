#pragma once
// What the parts of the main window (live display, statistic range, chart commands, commands,
// output commands, resource monitor, start-up) see of the rest of it. The window implements it
// and hands it to each part it composes; a part never includes the window's own header, so the
// window can change its layout without touching the parts.
//
// The operations named here are the window's operations that several parts ask for (rebuilding
// the chart, refreshing the panels, the tree's selection, busy measurements); each part keeps
// its own state. Everything runs on the main thread.

#include <QStringList>

#include <string>
#include <vector>

class QLocale;
class QTimer;
class QWidget;

namespace ergolux {

class IUserInterface;
class TChartCommands;
class TEnergy;
class TErgoluxModel;
class TErgoluxValueConverter;
class THistoWindow;
class TLiveDisplay;
class TMainActions;
class TMainChart;
class TMeasurementTree;
class TMeasurementTreeModel;
class TStatisticRange;
class TStatusPanels;
class TValuesPanel;
class TWorkerLoop;

class IMainWindowContext {
public:
    // The name the window's log lines carry, whichever part writes them.
    static constexpr const char* ClassName = "TErgoluxModel_Main";
    static constexpr int DrawingIntervalMs = 1000;

    // The window itself: the parent of the parts' dialogs and objects.
    virtual QWidget& Widget() = 0;
    // Null only while the window is an empty shell (the model could not be created).
    virtual TErgoluxModel* Model() const = 0;
    virtual IUserInterface& UserInterface() const = 0;
    // False once the window has closed (its loops stopped); late work then does nothing.
    virtual bool Closed() const = 0;
    // A termination signal is closing the window: it saves without questions.
    virtual bool ClosingOnSignal() const = 0;

    // --- the other parts ---------------------------------------------------------------------
    virtual TMainActions& Actions() const = 0;
    virtual TMainChart& Chart() const = 0;
    virtual TMeasurementTree& Tree() const = 0;
    virtual TMeasurementTreeModel& TreeModel() const = 0;
    virtual TValuesPanel& Values() const = 0;
    virtual TStatusPanels& StatusPanels() const = 0;
    virtual TStatisticRange& Statistic() const = 0;
    virtual TLiveDisplay& Live() const = 0;
    virtual TChartCommands& ChartCommands() const = 0;
    virtual THistoWindow* Histogram() const = 0;
    virtual TWorkerLoop& ResourceLoop() const = 0;
    virtual QTimer& DrawingTimer() = 0;
    virtual QTimer& ResourceTimer() = 0;
    // The user's own number format, taken before the application's format was set.
    virtual const QLocale& LocaleFormat() const = 0;
    virtual TErgoluxValueConverter& Converter() = 0;

    // --- the window's operations -------------------------------------------------------------
    virtual void RebuildChart() = 0;
    virtual void RefreshStatistik() = 0;
    virtual void RefreshAnzeigen() = 0;
    virtual void UpdateActions() = 0;
    virtual void MeasurementFinished() = 0;
    virtual bool IsBusy(const TEnergy* measurement) const = 0;
    virtual bool AnyBusy() const = 0;
    // A batch of files is being opened: the display cycles wait for its end.
    virtual bool BatchOpening() const = 0;
    virtual std::vector<TEnergy*> GetSelectedMeasurementsList() const = 0;
    virtual void MessChange(TEnergy* measurement) = 0;
    virtual void FuegeDemTreeEineMessungHinzu(TEnergy* measurement, bool rebuild) = 0;
    virtual void OpenMeasurementFiles(const QStringList& paths) = 0;
    virtual TEnergy* FocusedMeasurement() const = 0;
    virtual void SetFocusedMeasurement(TEnergy* measurement) = 0;
    virtual TEnergy* ErzeugeNeueMessung() = 0;
    virtual bool RunSave(TEnergy& measurement, const std::string& fileName, std::string& errorText) = 0;
    // Logs a worker loop's report: 3 as information, 5 as an error.
    virtual void HandleMessage(int kind, const QString& text) = 0;

protected:
    ~IMainWindowContext() = default;
};

}  // namespace ergolux
