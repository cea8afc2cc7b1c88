// Chart images in every format and the measurement report as PDF, read back by independent
// readers (Qt's image readers, ImageMagick, poppler's pdftotext), and what printing borrows from
// a chart given back.

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>

#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>

#include <cmath>
#include <filesystem>

#include "data/energy.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/output/chart_export.h"
#include "gui/output/chart_print_state.h"
#include "gui/output/kiv_report.h"
#include "gui/output/measurement_chart.h"
#include "output/stability_summary.h"
#include "gui_test_support.h"
#include "support/test_files.h"

using namespace ergolux;
namespace fs = std::filesystem;
using Kind = TChartImageFormat::Kind;
using ergolux::testing::ScriptedUserInterface;

namespace {

// 500 pulses around 100 µJ, one millisecond apart, with a few described fields.
void FillFixture(TEnergy& m) {
    for (int i = 0; i < 500; ++i) m.AddValue(static_cast<float>(100.0 + (i * 37 % 11) - 5.0), 46000.5 + i / 86400000.0);
    TMeasurementInformation& info = m.Information();
    info.NameOfMeasurement = "Burn-in 7";
    info.LaserModel = "QL-7";
    info.Engineer = "R. Lind";
    info.UsedKivSerialNumber = "SIM0042";
    info.UsedScalingFactor = 1.0;
    info.FileName = "/data/burn-in-7.kiv";
}

QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool HasProgram(const char* name) {
    return !Run(QStringLiteral("sh"), {"-c", QString("command -v ") + name}).isEmpty();
}

int CountPixels(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

}  // namespace

class TestChartOutput : public QObject {
    Q_OBJECT

    TEnergy measurement;
    std::unique_ptr<TMeasurementChart> chart;
    test::TempFolder dir{"ergolux-chart-output"};

private Q_SLOTS:
    void initTestCase() {
        FillFixture(measurement);
        chart = std::make_unique<TMeasurementChart>(measurement, TMeasurementChart::Options{false, 100, 200});
        chart->Plot().resize(640, 480);  // its size "on screen"
        chart->Plot().replot();
    }

    // Each format written and read back; the size follows the export size (quality 50: 512 x
    // 384), a bitmap's too.
    void everyFormatReadsBack_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("bmp") << int(TChartImageFormat::Bitmap) << "c.bmp" << QSize(512, 384);
        QTest::newRow("jpg") << int(TChartImageFormat::Jpeg) << "c.jpg" << QSize(512, 384);
        QTest::newRow("png") << int(TChartImageFormat::Png) << "c.png" << QSize(512, 384);
        QTest::newRow("pcx") << int(TChartImageFormat::Pcx) << "c.pcx" << QSize(512, 384);
        QTest::newRow("svg") << int(TChartImageFormat::Svg) << "c.svg" << QSize(512, 384);
        QTest::newRow("pdf") << int(TChartImageFormat::Pdf) << "c.pdf" << QSize(512, 384);
    }
    void everyFormatReadsBack() {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QSize, expected);
        const std::string path = dir / file.toStdString();
        QVERIFY(TChartExport::WriteChart(chart->Plot(), path, Kind(kind), QSize(512, 384)));
        const QString qpath = QString::fromStdString(path);
        if (kind == TChartImageFormat::Pcx) {
            if (!HasProgram("identify")) QSKIP("ImageMagick is not installed");
            QCOMPARE(Run("identify", {"-format", "%m %w %h", qpath}),
                     QString("PCX %1 %2").arg(expected.width()).arg(expected.height()));
            // The same pixels as the PNG of the same chart.
            const std::string png = dir / "same.png";
            QVERIFY(TChartExport::WriteChart(chart->Plot(), png, TChartImageFormat::Png, QSize(512, 384)));
            QCOMPARE(Run("identify", {"-format", "%#", qpath}),
                     Run("identify", {"-format", "%#", QString::fromStdString(png)}));
        } else if (kind == TChartImageFormat::Svg) {
            QSvgRenderer svg(qpath);
            QVERIFY(svg.isValid());
            // Its drawing units are the image's pixels.
            QCOMPARE(svg.viewBoxF(), QRectF(QPointF(0, 0), QSizeF(expected)));
        } else if (kind == TChartImageFormat::Pdf) {
            if (!HasProgram("pdfinfo")) QSKIP("poppler-utils is not installed");
            // 512 x 384 pixels at 96 per inch: 384 x 288 points.
            QVERIFY2(Run("pdfinfo", {qpath}).contains(QStringLiteral("384 x 288 pts")),
                     qPrintable(Run("pdfinfo", {qpath})));
        } else {
            QImageReader reader(qpath);
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(image.size(), expected);
            QCOMPARE(QImageReader::imageFormat(qpath), file.section('.', 1).replace("jpg", "jpeg").toLatin1());
            // The main series is drawn in red on white.
            QVERIFY(CountPixels(image, qRgb(255, 255, 255)) > image.width() * image.height() / 3);
        }
    }

    // A large picture is the reference picture, larger: fonts, lines and margins grow with it. Shrunk
    // back to 1024 x 768 it differs from the 1024 x 768 picture in a few pixels (rounding); drawn
    // with the screen's sizes its labels and ticks stand elsewhere and it differs in many more.
    void largePicturesScaleTheirFontsAndLines() {
        QCOMPARE(TChartExport::ImageDotsPerInch(QSize(2048, 1536)), 192.0);
        QCOMPARE(TChartExport::ImageDotsPerInch(QSize(512, 384)), 96.0);
        const QImage reference = TChartExport::RenderImage(chart->Plot(), QSize(1024, 768));
        const auto differing = [&](const QImage& large) {
            const QImage shrunk = large.scaled(reference.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            int n = 0;
            for (int y = 0; y < reference.height(); ++y)
                for (int x = 0; x < reference.width(); ++x)
                    n += std::abs(qGray(shrunk.pixel(x, y)) - qGray(reference.pixel(x, y))) > 96;
            return n / double(reference.width() * reference.height());
        };
        const double scaled = differing(TChartExport::RenderImage(chart->Plot(), QSize(2048, 1536)));
        const double unscaled = differing(TChartExport::RenderImage(chart->Plot(), QSize(2048, 1536), Qt::white, 96.0));
        QVERIFY2(unscaled > 2 * scaled, qPrintable(QStringLiteral("%1 %2").arg(scaled).arg(unscaled)));
        QVERIFY(TChartExport::RenderImage(chart->Plot(), QSize(2048, 1536)).save(
            QStringLiteral(ERGOLUX_RENDER_DIR "/chart-2048.png")));
    }

    // The sheet of the chart names each column by its curve: a measurement's data and its
    // average share a title, so the columns once read alike.
    void sheetColumnsAreNamedByTheirCurves() {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) QSKIP("python3 is not installed");
        TErgoluxPlot plot;
        const auto curve = [&plot](const QString& title, bool legend, int axis) {
            auto* c = new QwtPlotCurve(title);
            c->setSamples(QVector<double>{1, 2, 3}, QVector<double>{10, 11, 12});
            c->setItemAttribute(QwtPlotItem::Legend, legend);
            c->setYAxis(axis);
            c->attach(&plot);
        };
        curve(QStringLiteral("Run 7"), true, QwtPlot::yLeft);
        curve(QStringLiteral("Run 7"), false, QwtPlot::yLeft);
        curve(QStringLiteral("Standard deviation"), false, QwtPlot::yRight);
        plot.setAxisTitle(QwtPlot::xBottom, QStringLiteral("Pulses"));
        const std::string path = dir / "names.xls";
        QVERIFY(TChartExport::WriteChart(plot, path, TChartImageFormat::Excel, QSize()));
        const QString header = Run(QStringLiteral("/usr/bin/python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral("import sys, xlrd; s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0); "
                                                   "print('|'.join(str(c.value) for c in s.row(0)))"),
                                    QString::fromStdString(path)})
                                   .trimmed();
        QCOMPARE(header, QStringLiteral("Index|Run 7 (data): Pulses|Run 7 (data)|Run 7 (average): Pulses|Run 7 (average)|"
                                        "Standard deviation: Pulses|Standard deviation"));
    }

    void pngIsFullyCompressed() {
        // A raw 512 x 384 PNG is over 500 kB; a chart compresses to a small fraction of that.
        const std::string path = dir / "small.png";
        QVERIFY(TChartExport::WriteChart(chart->Plot(), path, TChartImageFormat::Png, QSize(512, 384)));
        QVERIFY2(fs::file_size(path) < 60000, qPrintable(QString::number(fs::file_size(path))));
    }

    // The save dialog's name without an extension: the chosen filter's format is written.
    void exportAddsTheFiltersExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("proposed name, JPEG") << "chart" << 2 << "chart.jpg" << QByteArray("jpeg");
        QTest::newRow("PNG") << "run" << 3 << "run.png" << QByteArray("png");
        QTest::newRow("upper-case extension") << "Run.PNG" << 2 << "Run.PNG" << QByteArray("png");
        QTest::newRow("BMP") << "run.bmp" << 8 << "run.bmp" << QByteArray("bmp");
    }
    void exportAddsTheFiltersExtension() {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, format);
        ScriptedUserInterface ui;
        TChartExport exporter(&chart->Plot());
        QCOMPARE(exporter.Dialog.fileName, std::string("chart"));
        QCOMPARE(exporter.Dialog.filterIndex, 2);
        ui.fileAnswers.push_back({true, dir / typed.toStdString(), filter});
        std::string fileName, extension;
        QVERIFY(exporter.ExportChart(ui, fileName, extension, 384, 512, dir.path()));
        QCOMPARE(QString::fromStdString(fileName), QString::fromStdString(dir / written.toStdString()));
        QCOMPARE(QImageReader::imageFormat(QString::fromStdString(fileName)), format);
        QVERIFY(ui.messages.empty());
        QCOMPARE(ui.fileRequests.at(0).initialFolder, dir.path());
    }

    // "All files" with a name the format cannot be told from: said so, nothing written. An
    // existing file of the completed name is replaced only on Yes.
    void exportRefusalsAreReported() {
        ScriptedUserInterface ui;
        TChartExport exporter(&chart->Plot());
        std::string fileName, extension;
        ui.fileAnswers.push_back({true, dir / "picture.gif", TChartImageFormat::AllFilesFilterIndex});
        QVERIFY(!exporter.ExportChart(ui, fileName, extension, 384, 512, ""));
        QCOMPARE(ui.messages.size(), std::size_t(1));
        QVERIFY(ui.messages[0].text.find("picture.gif") != std::string::npos);
        QVERIFY(!fs::exists(dir / "picture.gif"));

        test::WriteFile(dir / "kept.png", "old");
        ui.fileAnswers.push_back({true, dir / "kept", 3});
        ui.answers.push_back(DialogResult::No);
        QVERIFY(!exporter.ExportChart(ui, fileName, extension, 384, 512, ""));
        QCOMPARE(ui.questions.size(), std::size_t(1));
        QCOMPARE(test::ReadFile(dir / "kept.png"), std::string("old"));
    }

    // A file that cannot be made leaves the older one as it was, and no partial file beside it.
    void failedWriteKeepsTheOldFile() {
        test::TempFolder own("ergolux-chart-fail");
        test::WriteFile(own / "wide.pcx", "old");
        QVERIFY_EXCEPTION_THROWN(
            TChartExport::WriteChart(chart->Plot(), own / "wide.pcx", TChartImageFormat::Pcx, QSize(70000, 8)),
            std::exception);
        QCOMPARE(test::ReadFile(own / "wide.pcx"), std::string("old"));
        QCOMPARE(std::distance(fs::directory_iterator(own.path()), fs::directory_iterator()), 1);
    }

    // Axis labels carry the application's separators, not those of the system's locale (here one
    // that groups with "." and writes the decimal comma): like every other number on the screen.
    void axisLabelsUseTheApplicationsSeparators_data() {
        QTest::addColumn<bool>("timeBased");
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("energy") << false << int(QwtPlot::yLeft) << 1234.5 << "1 234.5";
        QTest::newRow("pulse numbers") << false << int(QwtPlot::xBottom) << 1250000.0 << "1 250 000";
        // (the fixture spans half a second: milliseconds shown)
        QTest::newRow("time past a day") << true << int(QwtPlot::xBottom) << 26 / 24.0 << "26:00:00.000";
    }
    void axisLabelsUseTheApplicationsSeparators() {
        QFETCH(bool, timeBased);
        QFETCH(int, axis);
        QFETCH(double, value);
        QFETCH(QString, text);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TMeasurementChart german(measurement, TMeasurementChart::Options{timeBased, 1, 2});
        const QString label = german.Plot().axisScaleDraw(axis)->label(value).text();
        QLocale::setDefault(before);
        QCOMPARE(label, text);
    }

    // A chart drawn without being shown (the tool's pictures and reports) gets no resize events:
    // its ticks are fitted to the size it is drawn at, not to an axis it never had (the pulse
    // axis of a 100,000-pulse measurement at 1024 px shows Qwt's usual steps of 20,000). Its
    // pulse axis spans the pulses, as the window's does: it was widened to the next tick, and a
    // measurement just past a round count left up to a third of the picture empty.
    void hiddenChartFitsTicksToItsOwnSize() {
        TEnergy m;
        for (int i = 0; i < 100000; ++i) m.AddValue(100.0f + static_cast<float>(i % 7), 46000.5 + i / 86400000.0);
        TMeasurementChart hidden(m, TMeasurementChart::Options{false, 1, 100});
        hidden.Plot().resize(1024, 768);
        hidden.Plot().replot();
        const QList<double> ticks = hidden.Plot().axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
        QCOMPARE(ticks, QList<double>({20000, 40000, 60000, 80000, 100000}));
        const QwtInterval range = hidden.Plot().axisScaleDiv(QwtPlot::xBottom).interval();
        QCOMPARE(range.minValue(), 1.0);
        QCOMPARE(range.maxValue(), 100000.0);
    }

    // A time axis steps as a clock does (1, 2, 5, 10, 15, 30 seconds, minutes, hours), in the
    // window's chart and in pictures alike: the automatic range once took Qwt's steps of 1, 2 or 5
    // times a power of ten days, and a 10 s measurement was labelled at 1.728 s intervals.
    void timeAxisStepsAsAClock_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("width");
        QTest::newRow("10 s") << 10.006 << 900;
        QTest::newRow("50 min") << 3000.0 << 600;
        QTest::newRow("50 min, narrow") << 3000.0 << 320;
        QTest::newRow("3 h") << 10817.0 << 900;
    }
    void timeAxisStepsAsAClock() {
        QFETCH(double, seconds);
        QFETCH(int, width);
        constexpr int kPulses = 2000;
        TEnergy m;
        for (int i = 0; i < kPulses; ++i) m.AddValue(100.0f, 46000.5 + seconds * i / (kPulses - 1) / 86400.0);
        TMeasurementChart timeChart(m, TMeasurementChart::Options{true, 1, 2});
        timeChart.Plot().resize(width, 400);
        timeChart.Plot().replot();
        const QList<double> ticks = timeChart.Plot().axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
        QVERIFY(ticks.size() >= 2);
        const double step = (ticks[1] - ticks[0]) * 86400.0;
        bool clockStep = false;
        for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0})
            clockStep = clockStep || std::abs(step - s) < 1e-6;
        QVERIFY2(clockStep, qPrintable(QString::number(step)));
    }

    // The report's chart gets the "Specified Energy" line only when one is specified, and the
    // chart is given back as it was.
    void reportChartLeavesThePlotAsItWas_data() {
        QTest::addColumn<double>("specified");
        QTest::addColumn<bool>("line");
        QTest::newRow("none specified") << 0.0 << false;
        QTest::newRow("98 uJ") << 98.0 << true;
    }
    void reportChartLeavesThePlotAsItWas() {
        QFETCH(double, specified);
        QFETCH(bool, line);
        TErgoluxPlot& plot = chart->Plot();
        plot.setFooter(QStringLiteral("on screen"));
        const int items = plot.itemList().size();
        const auto attributes = plot.axisScaleEngine(QwtPlot::yLeft)->attributes();
        const bool autoReplot = plot.autoReplot();
        const QImage image = TKIVReport::RenderChart(plot, specified);
        QVERIFY(!image.isNull());
        QCOMPARE(image.width() * TKIVReport::ChartHeightInches, image.height() * TKIVReport::ChartWidthInches);
        QCOMPARE(CountPixels(image, qRgb(255, 255, 0)) > 1000, line);
        QCOMPARE(plot.itemList().size(), items);
        QCOMPARE(plot.axisScaleEngine(QwtPlot::yLeft)->attributes(), attributes);
        QCOMPARE(plot.autoReplot(), autoReplot);
        QCOMPARE(plot.footer().text(), QStringLiteral("on screen"));
        QVERIFY(plot.updatesEnabled());
        plot.setFooter(QString());
    }

    // Nanojoule pulses are drawn for the report on an axis in nJ ("50", not "0.05" under
    // "Energy [µJ]"); the window's chart keeps its µJ axis.
    void reportChartAxisInThePageUnit() {
        TErgoluxPlot& plot = chart->Plot();
        const QString title = plot.axisTitle(QwtPlot::yLeft).text();
        const QString before = plot.axisScaleDraw(QwtPlot::yLeft)->label(0.05).text();
        {
            TChartPrintState printing(plot);
            printing.SetEnergyUnit(1000.0, QStringLiteral("nJ"));
            QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text(), QStringLiteral("Energy [nJ]"));
            QCOMPARE(plot.axisScaleDraw(QwtPlot::yLeft)->label(0.05).text(), QStringLiteral("50"));
        }
        QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text(), title);
        QCOMPARE(plot.axisScaleDraw(QwtPlot::yLeft)->label(0.05).text(), before);
        QCOMPARE(before, QStringLiteral("0.05"));
        TEnergyUnit nJ;
        nJ.factor = 1000.0;
        nJ.name = "nJ";
        QVERIFY(!TKIVReport::RenderChart(plot, 0, nJ).isNull());
        QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text(), title);
    }

    // The last row of the statistics range stands just above the chart: its descenders ("g", "y")
    // reach into the chart's top margin and stay readable there.
    void reportRowsAboveTheChartAreNotCoveredByIt() {
        QImage chartImage(QSize(740, 410), QImage::Format_RGB32);
        chartImage.fill(QColor(0, 0, 255));
        const TKIVReport report(TReportParameters::Make(measurement, 100, 200, TReportParameters::FixedFormat()),
                                chartImage);
        const double dpi = 200;
        QImage page(QSize(int(8.27 * dpi), int(11.7 * dpi)), QImage::Format_RGB32);
        page.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
        page.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            report.Paint(painter, QSizeF(page.size()));
        }
        // The label column where the chart's box begins (7.05 in from the top): text, not chart.
        int dark = 0;
        for (int y = int(7.05 * dpi); y < int(7.11 * dpi); ++y)
            for (int x = int(0.5 * dpi); x < int(2.7 * dpi); ++x)
                if (qGray(page.pixel(x, y)) < 100 && qBlue(page.pixel(x, y)) < 150) ++dark;
        QVERIFY2(dark > 0, "the chart covers the last row's descenders");
    }

    // Remarks longer than their block end in a visible "…" (they were cut silently after about ten
    // lines); remarks that fit are printed whole. The specified energy's line is labelled.
    void longRemarksEndInAnEllipsis() {
        QImage page(850, 1100, QImage::Format_RGB32);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPointSizeF(10);
        const double width = 5.0 * 96, height = 1.6 * 96;
        QStringList paragraphs;
        for (int i = 1; i <= 30; ++i) paragraphs << QStringLiteral("Remark line %1 about the laser's warm-up").arg(i);
        const QStringList cut = TKIVReport::FitLines(paragraphs.join(QLatin1Char('\n')), font, &page, width, height);
        QVERIFY(cut.size() > 3 && cut.size() < 30);
        QVERIFY(cut.back().endsWith(QChar(0x2026)));
        QVERIFY(QFontMetricsF(font, &page).horizontalAdvance(cut.back()) <= width);
        const QStringList whole = TKIVReport::FitLines(QStringLiteral("first line\r\nsecond line"), font, &page, width,
                                                       height);
        QCOMPARE(whole, (QStringList{QStringLiteral("first line"), QStringLiteral("second line")}));
        // One long paragraph wraps, and is cut the same way.
        const QStringList wrapped =
            TKIVReport::FitLines(QStringLiteral("word ").repeated(400), font, &page, width, height);
        QCOMPARE(wrapped.size(), cut.size());
        QVERIFY(wrapped.back().endsWith(QChar(0x2026)));

        TChartPrintState printing(chart->Plot());
        printing.AddSpecifiedEnergy(100.0);
        QVERIFY(printing.SpecifiedEnergyLabel());
        QCOMPARE(printing.SpecifiedEnergyLabel()->label().text(), QStringLiteral("Specified Energy"));
        QCOMPARE(printing.SpecifiedEnergyLabel()->yValue(), 100.0);
    }

    // The verdict and stability column of the report prints every figure whole: the drift of a
    // fast drifting laser (an exponent, and the change across the range) was cut with "…".
    void reportStabilityRowsFitTheirColumn() {
        if (!HasProgram("pdftotext")) QSKIP("poppler-utils is not installed");
        TEnergy m;
        for (int i = 0; i < 4096; ++i)  // 10 µs apart, falling from 60 nJ
            m.AddValue(static_cast<float>(0.06 - 0.00001 * (i % 7) - i * 1e-6), 46000.0 + i / 8.64e9);
        m.Information().SpecifiedEnergy = 0.05;
        m.Information().SpecifiedDeviation = 1.0;
        TReportParameters p = TReportParameters::Make(m, 1, 4096, TReportParameters::FixedFormat());
        TStabilitySummary::Make(m, 1, 4096, {}).AddTo(p);
        QVERIFY(QString::fromStdString(p.Value("StatDrift")).contains(QStringLiteral("e+05 %/h")));
        const TKIVReport report(p, QImage());
        const std::string path = dir / "stability-rows.pdf";
        report.WritePdf(path);
        const QString text = Run("pdftotext", {QString::fromStdString(path), "-"});
        for (const char* name : {"StatDrift", "StatDriftChange", "StatAllan", "StatMedian", "StatBand9973"})
            QVERIFY2(text.contains(QString::fromStdString(p.Value(name))), name);
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
    }

    // The report as PDF: its text holds the labels and the fixture's values; its first page is
    // rendered for a look.
    void reportPdfHoldsLabelsAndValues() {
        if (!HasProgram("pdftotext")) QSKIP("poppler-utils is not installed");
        const QImage image = TKIVReport::RenderChart(chart->Plot(), 0);
        const TKIVReport report(TReportParameters::Make(measurement, 100, 200, TReportParameters::FixedFormat()),
                                image);
        const std::string path = dir / "report.pdf";
        report.WritePdf(path);
        const QString text = Run("pdftotext", {"-layout", QString::fromStdString(path), "-"});
        const char* expected[] = {"Laser Pulse Energy Statistics Report",
                                  "General Information:",
                                  "Revision:",
                                  "Checkout Date & Time:",
                                  "Ergolux S/N:",
                                  "SIM0042",
                                  "Scaling Factor:",
                                  "1.00",
                                  "Filename:",
                                  "burn-in-7.kiv",
                                  "Test:",
                                  "Burn-in 7",
                                  "Laser Model:",
                                  "QL-7",
                                  "Engineer:",
                                  "R. Lind",
                                  "Global Results:",
                                  "Total Shots:",
                                  "500",
                                  "Mean Energy:",
                                  "Standard Deviation:",
                                  "Min Energy:",
                                  "95.0 µJ at ",
                                  "Max Energy:",
                                  "105.0 µJ at ",
                                  "Results of Statistics Range:",
                                  "100 - 200",
                                  "Measured with Qor Ergolux",
                                  "Printed on "};
        for (const char* e : expected) QVERIFY2(text.contains(QString::fromUtf8(e)), e);
        QVERIFY(text.contains(QRegularExpression(
            QStringLiteral("Checkout Date & Time:\\s+\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"))));
        if (HasProgram("pdftoppm"))
            Run("pdftoppm", {"-r", "70", "-png", "-singlefile", QString::fromStdString(path),
                             QStringLiteral(ERGOLUX_RENDER_DIR "/report-page1")});
        QVERIFY(chart->Plot().grab().save(QStringLiteral(ERGOLUX_RENDER_DIR "/chart-on-screen.png")));
    }
};

ERGOLUX_GUI_TEST_MAIN(TestChartOutput)
#include "test_chart_output.moc"
