// The commands that draw: chart (the chart of a measurement as an image) and report (the
// measurement report as PDF), in a module of their own that creates the rendering application.

#include <QImage>

#include <filesystem>
#include <memory>
#include <string>

#include "cli_commands.h"
#include "cli_user_interface.h"
#include "data/energy.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/output/chart_export.h"
#include "gui/output/kiv_report.h"
#include "gui/output/measurement_chart.h"
#include "gui/output/rendering_application.h"
#include "output/chart_image_format.h"
#include "output/report_parameters.h"
#include "output/stability_summary.h"
#include "platform/system_info.h"

namespace ergolux::cli {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxSide = 16384;

// Throws unless --yes is given. It checks with symlink_status, so a symlink that points nowhere
// still counts as existing. The error_code form means a path that cannot be examined counts as
// absent and does not throw. Both commands call it before loading the measurement, so a refusal
// costs no loading or drawing.
void RefuseExisting(const CommandLine& cl, const std::string& out) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(out, ec)) && !cl.Has("yes"))
        throw Failure(out + " exists; give --yes to replace it");
}

TMeasurementChart::Options ChartOptions(const CommandLine& cl) {
    TMeasurementChart::Options options;
    options.timeBased = cl.Has("time");
    // An absent --first or --last becomes 0. Any value given must lie in 1..INT32_MAX, so 0 never
    // stands for a real pulse, and the static_cast cannot overflow.
    options.first = static_cast<std::int32_t>(cl.Integer("first", 1, INT32_MAX).value_or(0));
    options.last = static_cast<std::int32_t>(cl.Integer("last", 1, INT32_MAX).value_or(0));
    return options;
}

// An empty series is refused here. Neither command ever draws a chart without pulses.
std::unique_ptr<TEnergy> LoadPulses(const std::string& path) {
    auto series = LoadFile(path);
    if (series->Count() <= 0) throw Failure(path + " holds no pulses");
    return series;
}

}  // namespace

// Every option is checked before the file is read: the output path and its extension, the size,
// the range, then an existing output file. A mistake in the command line therefore fails fast. For
// example, "-o plot.xyz" is refused before any loading, with the list of known extensions.
int RunChart(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    const auto out = cl.Text("output");
    if (!out) throw UsageError("chart needs -o OUT");
    const TChartImageFormat::Kind kind = TChartImageFormat::KindOfPath(*out);
    if (kind == TChartImageFormat::Unknown)
        throw UsageError("OUT must end in one of " + TChartImageFormat::KnownExtensions() + ": " + *out);
    // A missing size gives 1024 by 768. A given side must lie in 16..kMaxSide.
    const auto width = cl.Integer("width", 16, kMaxSide).value_or(1024);
    const auto height = cl.Integer("height", 16, kMaxSide).value_or(768);
    const TMeasurementChart::Options options = ChartOptions(cl);
    RefuseExisting(cl, *out);

    auto series = LoadPulses(path);
    TMeasurementChart chart(*series, options);
    TErgoluxPlot& plot = chart.Plot();
    // The plot is resized and replotted before export. The image then shows the layout at the
    // requested size rather than the widget's default size.
    plot.resize(static_cast<int>(width), static_cast<int>(height));
    plot.replot();
    TCliUserInterface ui(cl.Has("yes"));
    // The lambda captures plot, out, kind and ui by reference. It must run within this WriteOutput
    // call, while they still exist.
    WriteOutput(path, *out, series->Count(), [&] {
        return TChartExport::WriteChart(plot, *out, kind, QSize(static_cast<int>(width), static_cast<int>(height)),
                                        &ui);
    });
    return 0;
}

// Only a .pdf output is accepted. As in RunChart, all checks come before loading.
int RunReport(const CommandLine& cl) {
    const std::string path = cl.positional.at(0);
    const auto out = cl.Text("output");
    if (!out) throw UsageError("report needs -o OUT.pdf");
    if (TChartImageFormat::KindOfPath(*out) != TChartImageFormat::Pdf)
        throw UsageError("OUT must end in .pdf: " + *out);
    const TMeasurementChart::Options options = ChartOptions(cl);
    RefuseExisting(cl, *out);

    auto series = LoadPulses(path);
    // A text list carries no file name of its own: the report names the file it was read from.
    if (series->Information().FileName.empty()) series->Information().FileName = path;
    TMeasurementChart chart(*series, options);
    const QImage image = TKIVReport::RenderChart(chart.Plot(), series->Information().SpecifiedEnergy,
                                                 TReportParameters::UnitOf(*series));
    // A null image is taken as failed allocation for the chart's bitmap. The report is not written
    // without it.
    if (image.isNull()) throw Failure("not enough memory to draw the chart of " + path);
    // The company logo the window's options load, when there is one.
    const QImage logo(QString::fromStdString(SystemInfo().GetLocalAppDataFolder() + "/CompanyLogo.bmp"));
    // The figures use chart.First() and chart.Last(), the range the chart settled on, not the raw
    // --first/--last values, which may be 0.
    TReportParameters parameters = TReportParameters::Make(*series, chart.First(), chart.Last(), TKIVReport::LocaleFormat());
    // The window's default tolerance: the tool keeps no settings.
    TStabilitySummary::Make(*series, chart.First(), chart.Last(), TEnergyTolerance{}).AddTo(parameters);
    const TKIVReport report(std::move(parameters), image, logo);
    // Any exception from writing the PDF is rethrown as a Failure that names the output path.
    try {
        report.WritePdf(*out);
    } catch (const std::exception& e) {
        throw Failure("cannot write " + *out + ": " + e.what());
    }
    return 0;
}

}  // namespace ergolux::cli

// The module's entry: widgets exist, offscreen, for the length of the command.
extern "C" int ergolux_cli_module_main(int* argc, char** argv) {
    using namespace ergolux::cli;
    // The application must exist before any widget is made. Holding it in this const unique_ptr
    // keeps it alive until the command has returned.
    const std::unique_ptr<QCoreApplication> app = ergolux::TRenderingApplication::Create(*argc, argv);
    QCoreApplication::setApplicationName("Ergolux");
    return RunCommandLine(*argc, argv, [](const CommandLine& cl) {
        if (cl.command == "chart") return RunChart(cl);
        if (cl.command == "report") return RunReport(cl);
        throw UsageError("unknown command \"" + cl.command + "\"");
    });
}
