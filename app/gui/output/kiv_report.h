#pragma once
// The measurement report: one page, "Laser Pulse Energy Statistics Report", with who measured
// what with which meter, the statistics of the whole series and of the statistic range, and a
// picture of the chart. Painted with QPainter on any paged device: a printer, a print preview's
// printer, or a PDF file.
//
//   TKIVReport report(TReportParameters::Make(m, first, last, format), chartImage, logo);
//   report.WritePdf("run1.pdf");
//
// Positions are those of a portrait page, in inches from its top-left corner; the page extends
// to 11.5 in, so on paper shorter than A4 (Letter) everything is drawn a little smaller.
//
// Main thread.

#include <QImage>
#include <QRectF>
#include <QStringList>

#include <string>
#include <vector>

#include "output/report_parameters.h"

class QFont;
class QPaintDevice;
class QPainter;
class QwtPlot;
class QPagedPaintDevice;

namespace ergolux {

class TKIVReport {
public:
    static constexpr const char* Title = "Laser Pulse Energy Statistics Report";
    // Where the chart image goes: 7.4 by 4.1 inches.
    static constexpr double ChartWidthInches = 7.4;
    static constexpr double ChartHeightInches = 4.1;
    // The resolution chart images are drawn at for the page.
    static constexpr double ChartDotsPerInch = 300.0;

    // logo: the company logo; a null image takes the built-in logo.
    TKIVReport(TReportParameters parameters, QImage chart, QImage logo = QImage());

    const TReportParameters& Parameters() const { return parameters_; }

    // Paints the page; the painter's origin is the paper's top-left corner and paper is the
    // paper's size in device pixels.
    void Paint(QPainter& painter, const QSizeF& paper) const;

    // Paints one page per report on the device (a new page between them); the device's paper
    // is taken from its page layout (full page, no margins). False when painting could not
    // begin.
    static bool PaintPages(const std::vector<const TKIVReport*>& reports, QPagedPaintDevice& device);

    // Writes the reports as an A4 PDF document, completely, then replaces an older file of that
    // name. Throws std::exception with the reason.
    static void WritePdf(const std::vector<const TKIVReport*>& reports, const std::string& path);
    void WritePdf(const std::string& path) const { WritePdf({this}, path); }

    // The picture of the chart for the page: drawn in the chart box's proportions at
    // ChartDotsPerInch on an almost white background, with the "Specified Energy" line when one
    // is given (not 0), its energy axis in the page's unit. The chart is left as it was. A null
    // image when memory ran out.
    static QImage RenderChart(QwtPlot& plot, double specifiedEnergy, const TEnergyUnit& unit = {});

    // The lines of a text block (paragraphs wrapped at word boundaries) that fit into width by
    // height; when more text follows, the last line ends in "…".
    static QStringList FitLines(QString text, const QFont& font, QPaintDevice* device, double width, double height);

    // The maker's logo, for a report without a company logo.
    static QImage BuiltInLogo();
    // The user's short date and long time formats (as the report writes dates and times).
    static TReportParameters::DateTimeFormat LocaleFormat();

private:
    TReportParameters parameters_;
    QImage chart_;
    QImage logo_;
};

}  // namespace ergolux
