#pragma once
// The main window's output and window commands: the measurement report (printer, preview or
// PDF) of the main measurement or of every selected one, printing the chart, the data export,
// the chart image export, the analog display and the manual.
//
// Printing borrows the window's chart for a moment (a temporary "Specified Energy" line, a
// footer), without showing it on the screen, and gives it back as it was on every path. The
// statistics and cursors the window shows are never touched: the report computes its own.
//
// The window creates it with its commands; tests replace the dialogs through the hooks below.
// Main thread.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/dialogs/kiv_analog_display.h"
#include "gui/output/chart_export.h"

class QPrinter;
class QPrintPreviewDialog;

namespace ergolux {

class TEnergy;
class IMainWindowContext;
class TKIVReport;
class TKivStats;

class TOutputCommands : public QObject {
    Q_OBJECT
public:
    // Where a report goes ("Output Options").
    enum class ReportDestination { None, Printer, Preview, File };

    static constexpr const char* ManualFileName = "ErgoluxManual.pdf";
    static constexpr const char* OutOfMemoryText = "Not enough free memory to print the measurement";

    // Connects the window's commands to the handlers below.
    explicit TOutputCommands(IMainWindowContext& window);
    ~TOutputCommands() override;

    // --- the commands ---------------------------------------------------------------------
    // "Print Report": the report of the main measurement; a measurement without pulses is
    // refused with a message.
    void PrintMeasurementReport();
    // "Print Chart": the chart with the statistics of the cursor range as its footer, in a print
    // preview.
    void actPrintChartExecute();
    // "Print all": the report of every selected measurement, in tree order, each made the main
    // measurement in turn (so the last one stays main); one output for all. Not while
    // measuring: changing the main measurement would send the pulses elsewhere.
    void actPrintAllExecute();
    void actExportExecute();
    void actExportChartExecute();
    void actAnalogDisplayExecute();
    void actHelpExecute();

    // --- parts, for the commands and tests ------------------------------------------------
    // The report of a measurement as the window's chart shows it (the chart must show it as its
    // main measurement). Null after the out-of-memory warning.
    std::unique_ptr<TKIVReport> MakeReport(TEnergy& measurement);
    // Sends the reports where the user chooses; false when nothing was output (cancelled or
    // failed; a failure has been shown).
    bool OutputReports(const std::vector<const TKIVReport*>& reports, const std::string& suggestedFile);

    // The statistic range the window shows for a measurement: its statistics' range as last
    // calculated, else its stored cursors, else 1..100.
    static std::pair<std::int32_t, std::int32_t> StatisticRange(const TEnergy& measurement);
    // The footer of a printed chart: "First: 1 Last: 100 Number: 100 Min: 9.8 µJ Max: 10.2 µJ
    // Average: 10.0 µJ Deviation: 1.25 %".
    static std::string ChartFooter(const TKivStats& stats);

    TChartExport& ChartExport() { return chartExport_; }
    TKIVAnalogDisplay* AnalogDisplay() const { return AnalogDisplay_; }

    // Hooks: the "Output Options" question (default: a dialog); running a print preview
    // (default: its exec); the printer dialog (default: QPrintDialog, true to print); opening the
    // manual (default: TShellServices::OpenManual).
    std::function<ReportDestination()> ChooseReportDestination;
    std::function<void(QPrintPreviewDialog& preview)> RunPreview;
    std::function<bool(QPrinter& printer)> RunPrintDialog;
    std::function<int(const std::string& destination, const std::string& fileName)> OpenManual;

private:
    ReportDestination askDestination();

    IMainWindowContext& window_;
    TChartExport chartExport_;
    QPointer<TKIVAnalogDisplay> AnalogDisplay_;
    ReportDestination lastDestination_ = ReportDestination::Printer;
};

}  // namespace ergolux
