// The window's output commands: the report of the main measurement (refused without pulses, the
// window's statistics untouched), printing the chart's footer, the manual.

#include <QAction>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QProcess>

#include <qwt_plot.h>

#include <filesystem>

#include "data/kiv_stats.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/main_chart.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/output_commands.h"
#include "gui/output/chart_export.h"
#include "gui_test_support.h"
#include "model/ergolux_model.h"
#include "support/test_files.h"

using namespace ergolux;
namespace fs = std::filesystem;
using ergolux::testing::ScriptedUserInterface;

class TestOutputCommands : public QObject {
    Q_OBJECT

    ScriptedUserInterface ui;
    std::unique_ptr<TErgoluxModel_Main> window;
    test::TempFolder dir{"ergolux-output-commands"};
    int destinationsAsked = 0;

    TOutputCommands& output() { return window->OutputCommands(); }

    // A measurement of n pulses written to the test's folder and opened as the user opens one;
    // the main measurement, or null.
    TEnergy* openMeasurement(const std::string& name, int n) {
        const std::string file = dir / (name + ".kiv");
        ergolux::test::WriteMeasurement(file, n, name, true);
        window->OpenMeasurementFiles({QString::fromStdString(file)});
        if (!ergolux::test::WaitUntil([&] { return !window->AnyBusy(); })) return nullptr;
        TEnergy* m = window->Model()->MainMeasurement();
        return m && m->Count() == n ? m : nullptr;
    }

private Q_SLOTS:
    void init() {
        ergolux::test::ForgetSettings();
        ui = ScriptedUserInterface();
        window = ergolux::test::MakeWindow(ui);
        QVERIFY(window->Created());
        QVERIFY(ergolux::test::ShowAndWait(*window));
        if (window->Model()->Measuring()) window->Model()->ActivateMeasuring(false);
        destinationsAsked = 0;
        output().ChooseReportDestination = [this] {
            ++destinationsAsked;
            return TOutputCommands::ReportDestination::File;
        };
    }
    void cleanup() {
        ui.answers.assign(20, DialogResult::No);
        window->close();
        window.reset();
    }

    void emptyMeasurementIsRefused() {
        window->EditNewMeasurementInformation = [](TMeasurementInformation&) { return true; };
        TEnergy* main = window->ErzeugeNeueMessung();
        QVERIFY(main);
        QCOMPARE(window->Model()->MainMeasurement(), main);
        QCOMPARE(main->Count(), 0);
        output().PrintMeasurementReport();
        QCOMPARE(destinationsAsked, 0);
        QCOMPARE(ui.messages.size(), std::size_t(1));
        QVERIFY(ui.messages[0].text.find("no pulses") != std::string::npos);
    }

    // The report of the opened measurement goes to a PDF of the name typed (".pdf" added); the
    // window's statistics, cursors and chart are as they were.
    void reportToPdfLeavesTheWindowAsItWas() {
        TEnergy* m = openMeasurement("run", 400);
        QVERIFY(m);
        m->Information().SpecifiedEnergy = 101.0;
        QVERIFY(m->Stats().Calculate(20, 60));
        const double mean = m->Stats().Mean;
        TErgoluxPlot& plot = *window->Chart().fChart;
        const int items = plot.itemList().size();

        ui.fileAnswers.push_back({true, dir / "report", 1});
        output().PrintMeasurementReport();
        QCOMPARE(destinationsAsked, 1);
        QVERIFY2(ui.messages.empty(), ui.messages.empty() ? "" : ui.messages[0].text.c_str());
        QCOMPARE(ui.fileRequests.back().fileName, std::string("run.pdf"));
        QVERIFY(fs::file_size(dir / "report.pdf") > 10000);
        QCOMPARE(m->Stats().FirstPulse, 20);
        QCOMPARE(m->Stats().LastPulse, 60);
        QCOMPARE(m->Stats().Mean, mean);
        QCOMPARE(plot.itemList().size(), items);
        QVERIFY(plot.updatesEnabled());

        QProcess text;
        text.start("pdftotext", {QString::fromStdString(dir / "report.pdf"), "-"});
        if (text.waitForFinished(60000) && text.exitCode() == 0) {
            const QString t = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(t.contains(QStringLiteral("20 - 60")), qPrintable(t));
            QVERIFY(t.contains(QStringLiteral("101.00 µJ")));
            QProcess::execute("pdftoppm",
                              {"-r", "70", "-png", "-singlefile", QString::fromStdString(dir / "report.pdf"),
                               QStringLiteral(ERGOLUX_RENDER_DIR "/window-report-page1")});
        }
    }

    // While the chart's print preview is open the chart carries the statistics of the cursor
    // range as its footer; afterwards it is as it was.
    void printChartFooterOnlyWhilePrinting() {
        TEnergy* m = openMeasurement("chart", 300);
        QVERIFY(m);
        QVERIFY(m->Stats().Calculate(1, 100));
        TErgoluxPlot& plot = *window->Chart().fChart;
        QString footer;
        int red = 0;
        output().RunPreview = [&](QPrintPreviewDialog&) {
            footer = plot.footer().text();
            const QImage page = TChartExport::RenderImage(plot, QSize(1100, 780));
            page.save(QStringLiteral(ERGOLUX_RENDER_DIR "/print-chart.png"));
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x) red += page.pixel(x, y) == qRgb(255, 0, 0);
        };
        window->Actions().actPrintChart->trigger();
        QVERIFY2(footer.startsWith(QStringLiteral("First: 1 Last: 100 Number: 100 Min: ")), qPrintable(footer));
        QVERIFY(footer.endsWith(QStringLiteral(" %")));
        QVERIFY(red > 1000);  // the measurement is drawn
        QVERIFY(plot.footer().text().isEmpty());
        QVERIFY(plot.updatesEnabled());
    }

    void printedChartFooter() {
        TEnergy m;
        for (int i = 0; i < 100; ++i) m.AddValue(i < 50 ? 9.8f : 10.2f, 46000.5 + i / 86400000.0);
        QVERIFY(m.Stats().Calculate(1, 100));
        QCOMPARE(QString::fromStdString(TOutputCommands::ChartFooter(m.Stats())),
                 QString::fromUtf8("First: 1 Last: 100 Number: 100 Min: 9.8 µJ Max: 10.2 µJ Average: 10.0 µJ "
                                   "Deviation: 2.01 %"));
    }

    // Without a viewer, or without the manual, Help says so in one sentence that names the
    // manual's path (it once did nothing at all).
    void helpWithoutViewerNamesTheManual() {
        const std::pair<int, const char*> cases[] = {
            {35, "No program to show PDF files is installed; the manual is "},
            {36, "The manual was not found at "},
        };
        for (const auto& [code, start] : cases) {
            ui.messages.clear();
            std::string asked;
            output().OpenManual = [&, code = code](const std::string&, const std::string& fileName) {
                asked = fileName;
                return code;
            };
            window->Actions().actHelp->trigger();
            QCOMPARE(asked, std::string("ErgoluxManual.pdf"));
            QCOMPARE(ui.messages.size(), std::size_t(1));
            const std::string& text = ui.messages.front().text;
            QVERIFY2(text.rfind(start, 0) == 0, text.c_str());
            QVERIFY2(text.find("/ErgoluxManual.pdf.") != std::string::npos, text.c_str());
        }
    }

    // The build puts the manual beside the program, with a named destination per chapter.
    void builtManualHasItsChapters() {
        const fs::path manual = fs::path(ERGOLUX_BINARY).parent_path() / TOutputCommands::ManualFileName;
        const std::string pdf = test::ReadFile(manual);
        QVERIFY2(pdf.rfind("%PDF", 0) == 0, manual.c_str());
        for (const char* name :
             {"introduction", "install", "first-measurement", "window", "histogram", "files", "exports", "options",
              "measurement-information", "axis-dialog", "numeric-entry", "info-window", "analog-display",
              "statistics", "command-line", "troubleshooting", "folders"})
            // An entry of the destinations' dictionary: "/name [page /FitH top]".
            QVERIFY2(pdf.find(std::string("/") + name + " [") != std::string::npos, name);
    }
};

ERGOLUX_GUI_TEST_MAIN(TestOutputCommands)
#include "test_output_commands.moc"
