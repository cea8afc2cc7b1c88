/*
 * Carries out the window's print, export, chart, analog display and help commands, each wired in
 * the constructor to one of the main window's actions. A measurement report is built by
 * MakeReport, which renders the chart, loads the logo and fills the report parameters over the
 * pulse range from StatisticRange. OutputReports then asks for a destination and writes a PDF,
 * prints or previews. Printing the chart applies a TChartPrintState, with an optional statistics
 * footer, for as long as the preview runs. The ChooseReportDestination, RunPrintDialog, RunPreview
 * and OpenManual hooks, when set, take the place of the modal dialogs and the shell call.
 */
#include "gui/mainwindow/output_commands.h"

#include <QAction>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

#include "data/energy.h"
#include "data/ergolux_value_converter.h"
#include "data/kiv_stats.h"
#include "diagnostics/error_handler.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/dialogs/kiv_analog_display.h"
#include "gui/mainwindow/logged_handler.h"
#include "gui/mainwindow/main_window_context.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/status_panels.h"
#include "gui/output/chart_print_state.h"
#include "gui/output/kiv_report.h"
#include "model/ergolux_model.h"
#include "output/kiv_export.h"
#include "output/report_parameters.h"
#include "output/stability_summary.h"
#include "platform/shell_services.h"
#include "settings/settings_store.h"

namespace ergolux {

namespace {

namespace fs = std::filesystem;

const std::string kMicrojoule = " \xC2\xB5J";

// The folder part of a file name, used as the starting folder of the save dialogs; an empty name
// gives an empty folder.
std::string FolderOf(const std::string& path) {
    return path.empty() ? std::string() : fs::path(path).parent_path().string();
}

// The names of the choices, in the order of ReportDestination after None.
constexpr const char* kDestinations[] = {"Printer", "Preview", "File (PDF)"};

}  // namespace

// The object is parented to the window's widget, so Qt deletes it with the window; chartExport_ is
// bound to the chart the window shows.
TOutputCommands::TOutputCommands(IMainWindowContext& window)
    : QObject(&window.Widget()), window_(window), chartExport_(window.Chart().fChart) {
    setObjectName(QStringLiteral("OutputCommands"));
    // Each connection uses this object as its context, so Qt drops the connections when this
    // object is destroyed and no lambda runs on a dead this.
    TMainActions& a = window.Actions();
    connect(a.actPrint, &QAction::triggered, this, [this] { PrintMeasurementReport(); });
    connect(a.actPrintChart, &QAction::triggered, this, [this] { actPrintChartExecute(); });
    connect(a.actPrintAll, &QAction::triggered, this, [this] { actPrintAllExecute(); });
    connect(a.actExport, &QAction::triggered, this, [this] { actExportExecute(); });
    connect(a.actExportChart, &QAction::triggered, this, [this] { actExportChartExecute(); });
    connect(a.actAnalogDisplay, &QAction::triggered, this, [this] { actAnalogDisplayExecute(); });
    connect(a.actHelp, &QAction::triggered, this, [this] { actHelpExecute(); });
}

TOutputCommands::~TOutputCommands() = default;

// Picks the pulse range that the statistics and the report cover. It uses the stored statistics'
// range when both ends are set, else the cursors with the left one raised to at least 1, else
// pulses 1 to 100. Example: stats 0/0 with cursors 0 and 250 give 1 to 250; stats 0/0 with both
// cursors at 0 give 1 to 100.
std::pair<std::int32_t, std::int32_t> TOutputCommands::StatisticRange(const TEnergy& m) {
    const TKivStats& s = m.Stats();
    if (s.FirstPulse > 0 && s.LastPulse > 0) return {s.FirstPulse, s.LastPulse};
    if (m.LeftCursorPosition() != 0 || m.RightCursorPosition() != 0)
        return {std::max(1, m.LeftCursorPosition()), m.RightCursorPosition()};
    return {1, 100};
}

// Builds one line for the printed chart's footer. Pulse numbers and the count are plain integers.
// Min, Max and Average are formatted by FormatFixed with '.' and the microjoule suffix, and
// Deviation is followed by a percent sign.
std::string TOutputCommands::ChartFooter(const TKivStats& s) {
    return "First: " + std::to_string(s.FirstPulse) + " Last: " + std::to_string(s.LastPulse) +
           " Number: " + std::to_string(s.ValueCount) + " Min: " + FormatFixed(s.Minimum, 4, 1, '.') + kMicrojoule +
           " Max: " + FormatFixed(s.Maximum, 4, 1, '.') + kMicrojoule + " Average: " + FormatFixed(s.Mean, 4, 1, '.') +
           kMicrojoule + " Deviation: " + FormatFixed(s.RelStdDev, 4, 2, '.') + " %";
}

// --- the report ----------------------------------------------------------------------------------

std::unique_ptr<TKIVReport> TOutputCommands::MakeReport(TEnergy& m) {
    // A bad_alloc while rendering leaves a null image. A renderer that returns a null image takes
    // the same path: one out-of-memory message and a null report, which callers treat as already
    // reported.
    QImage image;
    try {
        image = TKIVReport::RenderChart(*window_.Chart().fChart, m.Information().SpecifiedEnergy,
                                        TReportParameters::UnitOf(m));
    } catch (const std::bad_alloc&) {
        image = QImage();
    }
    if (image.isNull()) {
        window_.UserInterface().ShowMessage("Print Report", OutOfMemoryText, DialogIcon::Warning);
        return nullptr;
    }
    // The logo is read from the stored settings bytes. QImage::fromData gives a null image when
    // the bytes are empty or no image, and the report is built with that logo either way.
    const auto& logoBytes = window_.Model()->Settings().CompanyLogo();
    const QImage logo =
        QImage::fromData(reinterpret_cast<const uchar*>(logoBytes.data()), static_cast<int>(logoBytes.size()));
    const auto [first, last] = StatisticRange(m);
    // The stability summary covers the same first and last pulses as the report parameters and
    // adds its values to them before the report takes the parameters over.
    TReportParameters parameters = TReportParameters::Make(m, first, last, TKIVReport::LocaleFormat());
    TStabilitySummary::Make(m, first, last, window_.Model()->Settings().Tolerance()).AddTo(parameters);
    return std::make_unique<TKIVReport>(std::move(parameters), image, logo);
}

// When the hook is set, it answers instead of the dialog. The three radio buttons get ids 1 to 3,
// matching kDestinations and the ReportDestination values after None, so checkedId casts straight
// to the enum. The last accepted choice is checked again the next time.
TOutputCommands::ReportDestination TOutputCommands::askDestination() {
    if (ChooseReportDestination) return ChooseReportDestination();
    QDialog dialog(&window_.Widget());
    dialog.setObjectName(QStringLiteral("OutputOptions"));
    dialog.setWindowTitle(QStringLiteral("Output Options"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new QGroupBox(QStringLiteral("Report Destination"), &dialog);
    auto* boxLayout = new QVBoxLayout(box);
    QButtonGroup group(&dialog);
    for (int i = 0; i < 3; ++i) {
        auto* choice = new QRadioButton(QString::fromLatin1(kDestinations[i]), box);
        group.addButton(choice, i + 1);
        boxLayout->addWidget(choice);
        if (i + 1 == static_cast<int>(lastDestination_)) choice->setChecked(true);
    }
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel, closing the box, or OK with no button checked (checkedId is -1 then) all return None
    // and leave lastDestination_ as it was.
    if (dialog.exec() != QDialog::Accepted || group.checkedId() < 1) return ReportDestination::None;
    lastDestination_ = static_cast<ReportDestination>(group.checkedId());
    return lastDestination_;
}

// Returns true once the reports were written, printed or previewed. It returns false for no
// reports, a cancel, a refused overwrite or a failure; failures have already been shown to the
// user by then.
bool TOutputCommands::OutputReports(const std::vector<const TKIVReport*>& reports, const std::string& suggestedFile) {
    if (reports.empty()) return false;
    IUserInterface& ui = window_.UserInterface();
    switch (askDestination()) {
        case ReportDestination::None:
            return false;
        case ReportDestination::File: {
            FileDialogRequest request;
            request.name = "RvRenderPDF1";
            request.filter = "Adobe Acrobat (PDF) (*.pdf)|*.pdf";
            // The save dialog opens in the suggested file's folder, with the file name that
            // WithExtension gives for ".pdf" when a file is suggested.
            request.initialFolder = FolderOf(suggestedFile);
            if (!suggestedFile.empty())
                request.fileName = fs::path(TKivExport::WithExtension(suggestedFile, ".pdf")).filename().string();
            const FileDialogAnswer answer = ui.ChooseSaveFile(request);
            if (!answer.accepted || answer.path.empty()) return false;
            // If Resolve takes the chosen name as a PDF target, its path is used; any other name
            // gets ".pdf" appended. Only in that second case has the dialog not confirmed an
            // overwrite, so an existing entry at the new path is asked about. symlink_status also
            // counts a link whose target is missing.
            const TChartImageFormat::Target target = TChartImageFormat::Resolve(answer.path, 6);
            std::string path = target.kind == TChartImageFormat::Pdf ? target.path : answer.path + ".pdf";
            std::error_code ec;
            if (path != answer.path && fs::exists(fs::symlink_status(path, ec)) &&
                ui.Ask("Confirm", "File already exists, overwrite?\r\n" + path, DialogButtons::YesNo,
                       DialogIcon::Confirmation) != DialogResult::Yes)
                return false;
            // A write failure is shown with the path and the exception's text, and the command
            // returns false.
            try {
                TKIVReport::WritePdf(reports, path);
            } catch (const std::exception& e) {
                ui.ShowMessage("Print Report", "The report could not be written to " + path + ":\r\n" + e.what(),
                               DialogIcon::Error);
                return false;
            }
            return true;
        }
        case ReportDestination::Printer: {
            // setFullPage makes page coordinates cover the whole paper rather than only the
            // printable area. RunPrintDialog, when set, replaces the modal QPrintDialog.
            QPrinter printer(QPrinter::HighResolution);
            printer.setFullPage(true);
            printer.setDocName(QStringLiteral("Ergolux Report"));
            if (RunPrintDialog) {
                if (!RunPrintDialog(printer)) return false;
            } else {
                QPrintDialog dialog(&printer, &window_.Widget());
                if (dialog.exec() != QDialog::Accepted) return false;
            }
            // PaintPages returning false is the only printer failure reported here.
            if (!TKIVReport::PaintPages(reports, printer)) {
                ui.ShowMessage("Print Report", "The printer could not be started.", DialogIcon::Error);
                return false;
            }
            return true;
        }
        case ReportDestination::Preview: {
            QPrinter printer(QPrinter::HighResolution);
            printer.setFullPage(true);
            printer.setDocName(QStringLiteral("Ergolux Report"));
            QPrintPreviewDialog preview(&printer, &window_.Widget());
            preview.setWindowTitle(QStringLiteral("Report Preview"));
            // The preview calls this whenever it needs its pages again. reports is captured by
            // reference, which holds because the preview is a local destroyed before this call
            // returns.
            connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&reports](QPrinter* p) {
                p->setFullPage(true);
                TKIVReport::PaintPages(reports, *p);
            });
            if (RunPreview)
                RunPreview(preview);
            else
                preview.exec();
            // A preview counts as output whether or not the user printed from it.
            return true;
        }
    }
    return false;
}

// Nothing happens without a main measurement or while it is busy. An empty measurement gets a
// message instead of a report, and the report lives only until output is done.
void TOutputCommands::PrintMeasurementReport() {
    TErgoluxModel* model = window_.Model();
    TEnergy* main = model ? model->MainMeasurement() : nullptr;
    if (!main || window_.IsBusy(main)) return;
    try {
        if (main->Count() == 0) {
            window_.UserInterface().ShowMessage("Print Report",
                                                "The measurement holds no pulses: there is nothing to report.",
                                                DialogIcon::Information);
            return;
        }
        const std::unique_ptr<TKIVReport> report = MakeReport(*main);
        if (report) OutputReports({report.get()}, main->Information().FileName);
    } catch (const std::bad_alloc&) {
        window_.UserInterface().ShowMessage("Print Report", OutOfMemoryText, DialogIcon::Warning);
    } catch (const std::exception& e) {
        // Any other exception is passed to LogWindowFailure under this command's procedure.
        LogWindowFailure(TProcedure::PrintReportExecute, e.what());
    }
}

// Builds one report per selected measurement and outputs them together; while measuring, it only
// writes a note to status panel 3. Busy measurements are skipped without a word. Empty ones are
// collected and named in one message, an empty name as "(unnamed)". The suggested file is that of
// the first measurement reported.
void TOutputCommands::actPrintAllExecute() {
    TErgoluxModel* model = window_.Model();
    if (!model) return;
    try {
        if (model->Measuring()) {
            window_.StatusPanels().SetText(3, QStringLiteral("Print all is not possible while measuring."));
            return;
        }
        std::vector<std::unique_ptr<TKIVReport>> reports;
        std::string suggested;
        std::vector<std::string> empty;
        for (TEnergy* m : window_.GetSelectedMeasurementsList()) {
            if (window_.IsBusy(m)) continue;
            if (m->Count() == 0) {
                empty.push_back(m->Information().NameOfMeasurement);
                continue;
            }
            // MakeReport renders the window's chart, so each measurement goes to MessChange before
            // its report is made.
            window_.MessChange(m);
            std::unique_ptr<TKIVReport> report = MakeReport(*m);
            if (!report) return;  // out of memory, said so
            if (suggested.empty()) suggested = m->Information().FileName;
            reports.push_back(std::move(report));
        }
        if (!empty.empty()) {
            std::string names;
            for (const std::string& n : empty) names += "\r\n" + (n.empty() ? std::string("(unnamed)") : n);
            window_.UserInterface().ShowMessage(
                "Print all", "These measurements hold no pulses and are left out:" + names, DialogIcon::Information);
        }
        std::vector<const TKIVReport*> pages;
        for (const auto& r : reports) pages.push_back(r.get());
        // When every measurement was skipped, reports is empty and OutputReports returns false
        // without asking for a destination.
        OutputReports(pages, suggested);
    } catch (const std::bad_alloc&) {
        window_.UserInterface().ShowMessage("Print all", OutOfMemoryText, DialogIcon::Warning);
    } catch (const std::exception& e) {
        LogWindowFailure(TProcedure::ActPrintAllExecute, e.what());
    }
}

// --- the chart -----------------------------------------------------------------------------------

void TOutputCommands::actPrintChartExecute() {
    TErgoluxModel* model = window_.Model();
    TEnergy* main = model ? model->MainMeasurement() : nullptr;
    // Unlike the report, the chart is printed without a main measurement too; only a busy main
    // measurement stops it.
    if (main && window_.IsBusy(main)) return;
    RunLogged(TProcedure::ActPrintChartExecute, [&] {
        TErgoluxPlot& chart = *window_.Chart().fChart;
        // As a local, the print state lasts until the preview below has finished painting.
        TChartPrintState printing(chart);
        if (main && main->Count() > 0) {
            TKivStats stats(*main);
            // The stored statistics are used when they hold values. Otherwise a local TKivStats is
            // calculated over StatisticRange, and the footer is set only when one of them has
            // values.
            const TKivStats* shown = &main->Stats();
            if (shown->ValueCount == 0) {
                const auto [first, last] = StatisticRange(*main);
                if (stats.Calculate(first, last)) shown = &stats;
            }
            if (shown->ValueCount > 0) printing.SetFooter(QString::fromStdString(ChartFooter(*shown)));
        }
        printing.Apply();

        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(QStringLiteral("Ergolux Chart"));
        QPrintPreviewDialog preview(&printer, &window_.Widget());
        preview.setObjectName(QStringLiteral("fPrintChartPreviewer"));
        preview.setWindowTitle(QStringLiteral("Print Preview"));
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&chart](QPrinter* p) {
            p->setFullPage(true);
            QPainter painter;
            if (!painter.begin(p)) return;
            // Margins of 5, 5, 3 and 4 per cent of the page (left, top, right, bottom).
            const QRectF paper = p->pageLayout().fullRectPixels(p->resolution());
            // On paper of 1000 by 1400 pixels, the chart area starts at (50, 70) and is 920 by
            // 1274, leaving 30 on the right and 56 at the bottom.
            const QRectF area(paper.width() * 0.05, paper.height() * 0.05, paper.width() * 0.92, paper.height() * 0.91);
            TChartExport::Draw(chart, painter, area);
        });
        if (RunPreview)
            RunPreview(preview);
        else
            preview.exec();
    });
}

// Export needs a main measurement that is not busy. It uses the tolerance from the settings, and
// TKivExport runs its own dialogs through the user interface.
void TOutputCommands::actExportExecute() {
    TErgoluxModel* model = window_.Model();
    TEnergy* main = model ? model->MainMeasurement() : nullptr;
    if (!main || window_.IsBusy(main)) return;
    TKivExport exporter(*main);
    exporter.Tolerance = model->Settings().Tolerance();
    exporter.Execute(window_.UserInterface());
}

void TOutputCommands::actExportChartExecute() {
    TErgoluxModel* model = window_.Model();
    if (!model) return;
    RunLogged(TProcedure::ActExportChartExecute, [&] {
        const TEnergy* main = model->MainMeasurement();
        // The export dialog starts in the main measurement's folder, or with no folder when there
        // is no main measurement.
        const auto [width, height] = model->Settings().GetExportSize();
        std::string fileName, extension;
        chartExport_.ExportChart(window_.UserInterface(), fileName, extension, height, width,
                                 main ? FolderOf(main->Information().FileName) : std::string());
    });
}

// --- windows -------------------------------------------------------------------------------------

void TOutputCommands::actAnalogDisplayExecute() {
    RunLogged(TProcedure::ActAnalogDisplayExecute, [&] {
        // The analog display is created on first use, parented to the window and attached to the
        // model; later calls only toggle its visibility.
        if (!AnalogDisplay_) {
            AnalogDisplay_ = new TKIVAnalogDisplay(window_.UserInterface(), &window_.Widget());
            AnalogDisplay_->SetModel(window_.Model());
            window_.Model()->Attach(AnalogDisplay_);
        }
        AnalogDisplay_->setVisible(!AnalogDisplay_->isVisible());
    });
}

void TOutputCommands::actHelpExecute() {
    // Without a viewer or a manual the user is told in one sentence where the manual is (or
    // belongs), so that it can be opened by other means; the log says it too.
    const int result = OpenManual ? OpenManual("", ManualFileName) : TShellServices::OpenManual("", ManualFileName);
    // 0 means the manual was opened. Any other code is logged, and the user is shown the manual's
    // path: one message is kept for code 35 and another for every other code.
    if (result == 0) return;
    ErrorHandler().LogInformation(rmLogOnly, IMainWindowContext::ClassName,
                                  "actHelpExecute: the manual was not opened (code " + std::to_string(result) + ")");
    const std::string path = TShellServices::ManualPath(ManualFileName);
    window_.UserInterface().ShowMessage(
        "Help",
        result == 35 ? "No program to show PDF files is installed; the manual is " + path + "."
                     : "The manual was not found at " + path + ".",
        DialogIcon::Information);
}

}  // namespace ergolux
