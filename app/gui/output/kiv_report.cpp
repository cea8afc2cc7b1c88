/*
 * Lays out the one-page measurement report in inches and paints it with a QPainter on any device,
 * scaled to the paper. Paint draws fixed rows of labels whose values come from parameter templates
 * filled in by Fill, a remarks block cut to size by FitLines, a signature line, the chart image
 * and, when a verdict is present, a verdict and stability column. PaintPages opens one painter on
 * a paged device and calls Paint once per report, with a page break between reports. WritePdf runs
 * PaintPages on an A4 PDF writer into memory and only then hands the bytes to the file.
 * RenderChart and BuiltInLogo make the images that the constructor stores.
 */
#include "gui/output/kiv_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <stdexcept>

#include <qwt_painter.h>

#include "data/day_number.h"
#include "data/replacing_file.h"
#include "gui/output/chart_export.h"
#include "gui/output/chart_print_state.h"

namespace ergolux {

namespace {

// The page's extent in inches: what the layout below needs, with a margin.
constexpr double kPageWidth = 8.27;
// PageMap shrinks the whole page when the paper is narrower than kPageWidth or shorter than
// kPageHeight; larger paper is never enlarged.
constexpr double kPageHeight = 11.6;

// Label column (right-aligned) and value column.
constexpr double kLabelLeft = 0.5;
// Labels are right-aligned against kLabelRight, so the 0.1 in up to kValueLeft is the gap between
// label and value.
constexpr double kLabelRight = 2.7;
constexpr double kValueLeft = 2.8;
constexpr double kValueWidth = 5.0;
// Height of each single-line text box; Paint aligns text at the top of its box.
constexpr double kLineHeight = 0.2;

const char* const kFontFamily = "Liberation Sans";  // metric twin of the classic report font

// One label with its value: the value's text is made of parameter names in braces and literal
// text ("{MinEnergy} at {MinEnergyIndex}").
struct Row {
    // Distance from the page's top in inches, before PageMap's scaling.
    double top;
    const char* label;
    // A template for Fill; each name in braces is looked up with TReportParameters::Value.
    const char* value;
};

// General information rows run from 1.20 to 2.68 in; the Remarks block follows them at 2.85 in.
constexpr Row kGeneral[] = {
    {1.20, "Revision:", "{Revision}"},           {1.37, "Checkout Date & Time:", "{CheckOutDateTime}"},
    {1.53, "Ergolux S/N:", "{KIVSerialNumber}"}, {1.69, "Scaling Factor:", "{ScalingFactor}"},
    {1.86, "Filename:", "{Filename}"},           {2.02, "Test:", "{NameofMeasurement}"},
    {2.19, "Laser Model:", "{LaserModel}"},      {2.35, "Laser Serial Number:", "{LaserSerialNumber}"},
    {2.52, "Specified Energy:", "{SpecEnergy}"}, {2.68, "Specified Deviation:", "{SpecDeviation}"},
};

// These rows share their tops (5.16 to 5.88 in) with the stability column, which starts further
// right at kStabilityLabelLeft, so both can be shown together.
constexpr Row kGlobal[] = {
    {5.16, "Total Shots:", "{TotalShots}"},
    {5.34, "Mean Energy:", "{TotalAverage}"},
    {5.52, "Standard Deviation:", "{TotalStdDev}"},
    {5.70, "Min Energy:", "{MinEnergy} at {MinEnergyIndex}"},
    {5.88, "Max Energy:", "{MaxEnergy} at {MaxEnergyIndex}"},
};

// The last range row, at 6.91 in, lies just above the chart box at 7.05 in, which is why Paint
// draws the chart before these rows.
constexpr Row kRange[] = {
    {6.29, "Shots:", "{StatRangeStart} - {StatRangeEnde}"},
    {6.445, "Mean Energy:", "{StatAverage}"},
    {6.60, "Standard Deviation:", "{StatStdDev}"},
    {6.755, "Min Energy:", "{StatMinEnergy} at {StatMinEnergyIndex}"},
    {6.91, "Max Energy:", "{StatMaxEnergy} at {StatMaxEnergyIndex}"},
};

// The verdict and the stability figures of the statistic range, in a column of their own to the
// right of the results.
constexpr double kStabilityLabelLeft = 4.55;
constexpr double kStabilityLabelRight = 5.85;
constexpr double kStabilityValueLeft = 5.92;
constexpr double kStabilityValueWidth = 1.9;
// The first entry's top marks the verdict row, which Paint sets in bold 10 pt; the other rows use
// 9 pt. No row sits between 5.16 and 5.70 in, because that gap holds the wrapped VerdictDetail
// text.
constexpr Row kStability[] = {
    {5.16, "Verdict:", "{Verdict}"},
    {5.70, "Peak-to-Peak:", "{StatPeakToPeak}"},
    {5.88, "Median:", "{StatMedian}"},
    {6.06, "95.45 % within:", "{StatBand9545}"},
    {6.24, "99.73 % within:", "{StatBand9973}"},
    {6.42, "Drift:", "{StatDrift}"},
    {6.60, "Drift in Range:", "{StatDriftChange}"},
    {6.78, "Allan Deviation:", "{StatAllan}"},
};

struct Heading {
    double top;
    const char* text;
};
// Each heading is drawn in 12 pt bold and underlined; the stability column's heading is drawn
// separately, and only when there is a verdict.
constexpr Heading kHeadings[] = {
    {0.99, "General Information:"},
    {4.94, "Global Results:"},
    {6.06, "Results of Statistics Range:"},
};

// A value template with the parameters filled in; a part whose parameter is empty, with the
// literal text that joins it to the previous part, is left out (no " at " without a number).
QString Fill(const char* pattern, const TReportParameters& p) {
    QString out;
    QString pending;  // literal text waiting for the next parameter
    const QString text = QString::fromUtf8(pattern);
    int i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('{')) {
            const int close = text.indexOf(QLatin1Char('}'), i);
            // The name between the braces is passed to Value as it stands, without trimming.
            const QString value = QString::fromStdString(p.Value(text.mid(i + 1, close - i - 1).toStdString()));
            // Literal text is written only between two non-empty values. For "{MinEnergy} at
            // {MinEnergyIndex}" with MinEnergy "5.1" and an empty index, the result is "5.1". With
            // an empty MinEnergy and index "12" it is "12", because out is still empty. Literal
            // text before the first or after the last parameter is never written.
            if (!value.isEmpty()) out += (out.isEmpty() ? QString() : pending) + value;
            // Cleared after every parameter, whether its value was used or not, so an empty value
            // also drops the text in front of it.
            pending.clear();
            i = close + 1;
        } else {
            pending += text[i++];
        }
    }
    return out;
}

// Rendered once by BuiltInLogo; the viewBox's 420 by 100 proportions match that function's 1050 by
// 250 image.
const char kLogoSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 420 100">
 <rect x="4" y="8" width="84" height="84" rx="14" fill="#1f4e79"/>
 <polyline points="14,66 30,66 38,24 46,76 54,40 60,66 78,66" fill="none" stroke="#ffd23f"
  stroke-width="7" stroke-linejoin="round" stroke-linecap="round"/>
 <text x="104" y="62" font-family="Liberation Sans" font-weight="bold" font-size="46" fill="#1f4e79">Qor</text>
 <text x="200" y="62" font-family="Liberation Sans" font-size="46" fill="#4a4a4a">Taviron</text>
 <text x="106" y="88" font-family="Liberation Sans" font-size="17" fill="#4a4a4a">laser pulse energy metrology</text>
</svg>)";

// Maps inches on the page to device pixels.
class PageMap {
public:
    // scale_ is 1 when the paper holds 8.27 by 11.6 inches at the device's logical resolution;
    // otherwise it shrinks by the tighter of the two ratios. Letter (8.5 by 11 in) gives 11 / 11.6
    // ≈ 0.948, while A4 (8.27 by 11.69 in) gives about 1.
    PageMap(const QPainter& painter, const QSizeF& paper) {
        dpiX_ = painter.device()->logicalDpiX();
        dpiY_ = painter.device()->logicalDpiY();
        scale_ = std::min({1.0, paper.width() / (kPageWidth * dpiX_), paper.height() / (kPageHeight * dpiY_)});
    }
    QRectF Rect(double left, double top, double width, double height) const {
        return QRectF(X(left), Y(top), width * dpiX_ * scale_, height * dpiY_ * scale_);
    }
    double X(double inches) const { return inches * dpiX_ * scale_; }
    double Y(double inches) const { return inches * dpiY_ * scale_; }
    QFont Font(double points, bool bold = false, bool underline = false) const {
        QFont f(QString::fromLatin1(kFontFamily));
        // Point sizes are scaled as well, so text shrinks together with the positions.
        f.setPointSizeF(points * scale_);
        f.setBold(bold);
        f.setUnderline(underline);
        return f;
    }
    double Scale() const { return scale_; }

private:
    // These are defaults only: the constructor overwrites all three.
    double dpiX_ = 96, dpiY_ = 96, scale_ = 1;
};

// Scales the image to the largest size that fits the box with its aspect ratio kept, aligned at
// the box's top. It sits at the box's left edge, or at its right edge with Qt::AlignRight; a null
// image draws nothing.
void DrawImageFitted(QPainter& painter, const QRectF& box, const QImage& image, Qt::Alignment align) {
    if (image.isNull()) return;
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    double x = box.left();
    if (align & Qt::AlignRight) x = box.right() - size.width();
    painter.drawImage(QRectF(QPointF(x, box.top()), size), image);
}

}  // namespace

// A null logo is replaced here, so logo_ holds the built-in image whenever no other logo was
// given.
TKIVReport::TKIVReport(TReportParameters parameters, QImage chart, QImage logo)
    : parameters_(std::move(parameters)), chart_(std::move(chart)), logo_(logo.isNull() ? BuiltInLogo() : logo) {}

QImage TKIVReport::RenderChart(QwtPlot& plot, double specifiedEnergy, const TEnergyUnit& unit) {
    // printing is declared before restore, so its destructor runs after restore's and after the
    // image has been made.
    TChartPrintState printing(plot);
    printing.AddSpecifiedEnergy(specifiedEnergy);
    printing.SetEnergyUnit(unit.factor, QString::fromStdString(unit.name));
    printing.Apply();
    // At 300 dots per inch the curves' pens are three pixels wide: Qt strokes such a line as one
    // outline and fills it, at a cost that grows with the square of the points for a noisy curve
    // (1.3 s of a report's 1.6 s for 5000 pulses). Short pieces are stroked in linear time.
    const bool splitting = QwtPainter::polylineSplitting();
    QwtPainter::setPolylineSplitting(true);
    // Puts the caller's splitting setting back when the function leaves, also when RenderImage
    // throws.
    const struct Restore {
        bool on;
        ~Restore() { QwtPainter::setPolylineSplitting(on); }
    } restore{splitting};
    // The image is 7.4 × 300 = 2220 by 4.1 × 300 = 1230 pixels, the chart box's proportions, so
    // Paint can stretch it into the box without distortion.
    return TChartExport::RenderImage(plot,
                                     QSize(static_cast<int>(ChartWidthInches * ChartDotsPerInch),
                                           static_cast<int>(ChartHeightInches * ChartDotsPerInch)),
                                     QColor(254, 254, 254), ChartDotsPerInch);
}

QImage TKIVReport::BuiltInLogo() {
    // Rendered once, on first use, and kept; every later call returns the same image.
    static const QImage logo = [] {
        QSvgRenderer svg{QByteArray(kLogoSvg)};
        // 2.5 times the SVG's viewBox in the same proportions, on a transparent background so the
        // page shows through.
        QImage image(QSize(1050, 250), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        return image;
    }();
    return logo;
}

TReportParameters::DateTimeFormat TKIVReport::LocaleFormat() {
    auto toDateTime = [](double dayNumber) {
        const DayAndTime t = SplitDayNumber(dayNumber);
        // The date counts t.day days from 30 December 1899, and the time of day is t.millisecond
        // after midnight.
        return QDateTime(QDate(1899, 12, 30).addDays(t.day), QTime(0, 0).addMSecs(static_cast<int>(t.millisecond)));
    };
    TReportParameters::DateTimeFormat f;
    f.date = [toDateTime](double dayNumber) {
        return QLocale::system().toString(toDateTime(dayNumber).date(), QLocale::ShortFormat).toStdString();
    };
    f.time = [toDateTime](double dayNumber) {
        // The long format names the time zone too, which a measured time of day has not.
        QString format = QLocale::system().timeFormat(QLocale::LongFormat);
        // Removes every 't', the time-zone field of a Qt time format; trimmed then drops a space
        // this leaves at either end.
        format.remove(QLatin1Char('t'));
        return QLocale::system().toString(toDateTime(dayNumber).time(), format.trimmed()).toStdString();
    };
    return f;
}

void TKIVReport::Paint(QPainter& painter, const QSizeF& paper) const {
    // Every position below goes through map, so paper smaller than the page shrinks the whole
    // layout evenly.
    const PageMap map(painter, paper);
    // save and restore keep the caller's painter state: the pen, font and hints set here do not
    // leak out.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::black);
    const QFont labelFont = map.Font(10, true);
    const QFont valueFont = map.Font(10);
    auto text = [&](const QRectF& r, const QFont& font, int flags, const QString& s) {
        painter.setFont(font);
        // Single-line text is elided with "…" to the box's width; only word-wrapped text is drawn
        // whole.
        const QString shown = (flags & Qt::TextWordWrap)
                                  ? s
                                  : QFontMetricsF(font, painter.device()).elidedText(s, Qt::ElideRight, r.width());
        painter.drawText(r, flags, shown);
    };
    auto rule = [&](double top, double left, double right) {
        QPen pen(Qt::black);
        // The rule is 0.01 in thick, scaled like everything else, and the pen is set back to plain
        // black so later text is unaffected.
        pen.setWidthF(map.X(0.01));
        painter.setPen(pen);
        painter.drawLine(QPointF(map.X(left), map.Y(top)), QPointF(map.X(right), map.Y(top)));
        painter.setPen(Qt::black);
    };
    auto row = [&](const Row& r) {
        text(map.Rect(kLabelLeft, r.top, kLabelRight - kLabelLeft, kLineHeight), labelFont,
             Qt::AlignRight | Qt::AlignTop, QString::fromUtf8(r.label));
        text(map.Rect(kValueLeft, r.top, kValueWidth, kLineHeight), valueFont, Qt::AlignLeft | Qt::AlignTop,
             Fill(r.value, parameters_));
    };

    // The logo is fitted into a 2.5 by 0.6 in box whose right edge lies at 8.04 in, and aligned to
    // that edge.
    DrawImageFitted(painter, map.Rect(5.54, 0.26, 2.5, 0.6), logo_, Qt::AlignRight);
    text(map.Rect(0.5, 0.54, 5.0, 0.4), map.Font(18, true), Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(Title));
    rule(0.91, 0.5, 7.8);
    for (const Heading& h : kHeadings)
        text(map.Rect(0.5, h.top, 7.3, 0.25), map.Font(12, true, true), Qt::AlignLeft | Qt::AlignTop,
             QString::fromUtf8(h.text));
    for (const Row& r : kGeneral) row(r);

    // Remarks: a block of their own, cut off where it ends.
    text(map.Rect(kLabelLeft, 2.85, kLabelRight - kLabelLeft, kLineHeight), labelFont, Qt::AlignRight | Qt::AlignTop,
         QStringLiteral("Remarks:"));
    // Up to 1.6 in of remarks, from 2.85 to 4.45 in, just above the engineer row at 4.54 in.
    const QRectF remarks = map.Rect(kValueLeft, 2.85, kValueWidth, 1.6);
    painter.setFont(valueFont);
    const QFontMetricsF remarkMetrics(valueFont, painter.device());
    // FitLines measures with the same font and device that draw the lines, so the lines it returns
    // are the ones that fit the box.
    const QStringList remarkLines = FitLines(QString::fromStdString(parameters_.Value("Remarks")), valueFont,
                                             painter.device(), remarks.width(), remarks.height());
    // Each line is drawn at its baseline: the first one an ascent below the box's top, each later
    // one a line spacing lower.
    for (int i = 0; i < remarkLines.size(); ++i)
        painter.drawText(QPointF(remarks.left(), remarks.top() + remarkMetrics.ascent() + i * remarkMetrics.lineSpacing()),
                         remarkLines[i]);

    // The engineer signs on the line; the name is printed below it.
    text(map.Rect(kLabelLeft, 4.54, kLabelRight - kLabelLeft, kLineHeight), labelFont, Qt::AlignRight | Qt::AlignTop,
         QStringLiteral("Engineer:"));
    const QRectF signature = map.Rect(kValueLeft, 4.54, 3.0, kLineHeight);
    // The signature line is as many underscores as fit the 3.0 in box: at 96 dpi that box is 288
    // px, and a 7 px underscore gives 41. The max with 1 keeps a zero advance from dividing by
    // zero.
    const double underscore = QFontMetricsF(valueFont, painter.device()).horizontalAdvance(QLatin1Char('_'));
    text(signature, valueFont, Qt::AlignLeft | Qt::AlignTop,
         QString(static_cast<int>(signature.width() / std::max(underscore, 1.0)), QLatin1Char('_')));
    text(map.Rect(kValueLeft, 4.76, kValueWidth, kLineHeight), valueFont, Qt::AlignLeft | Qt::AlignTop,
         QString::fromStdString(parameters_.Value("Engineer")));

    // The chart fills its box (the image is made in the box's proportions). It is drawn before the
    // texts: the descenders of the last range row reach into its white top margin.
    if (!chart_.isNull()) painter.drawImage(map.Rect(0.43, 7.05, ChartWidthInches, ChartHeightInches), chart_);

    for (const Row& r : kGlobal) row(r);
    for (const Row& r : kRange) row(r);
    // The verdict column, its heading and the detail lines are drawn only when a verdict exists;
    // otherwise that part of the page stays empty.
    if (!parameters_.Value("Verdict").empty()) {
        text(map.Rect(kStabilityLabelLeft, 4.94, 3.3, 0.25), map.Font(12, true, true), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("Verdict and Stability:"));
        const QFont small = map.Font(9);
        for (const Row& r : kStability) {
            text(map.Rect(kStabilityLabelLeft, r.top, kStabilityLabelRight - kStabilityLabelLeft, kLineHeight),
                 map.Font(9, true), Qt::AlignRight | Qt::AlignTop, QString::fromUtf8(r.label));
            // The verdict row is recognised by a top equal to the first entry's and set in bold 10
            // pt; the figures use 9 pt.
            text(map.Rect(kStabilityValueLeft, r.top, kStabilityValueWidth, kLineHeight),
                 r.top == kStability[0].top ? map.Font(10, true) : small, Qt::AlignLeft | Qt::AlignTop,
                 Fill(r.value, parameters_));
        }
        // What failed, or what was checked: up to two lines under the verdict.
        text(map.Rect(kStabilityLabelLeft + 0.15, 5.34, kStabilityValueLeft + kStabilityValueWidth - kStabilityLabelLeft - 0.15,
                      0.34),
             small, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QString::fromStdString(parameters_.Value("VerdictDetail")));
    }

    // Footer: a rule at 11.2 in and a line of text at 11.3 in, both inside the 11.6 in page.
    rule(11.2, 0.4, 7.7);
    // The printing time is taken anew at each Paint, so a preview and its printout can show
    // different times.
    const QDateTime now = QDateTime::currentDateTime();
    text(map.Rect(0.4, 11.3, 4.4, kLineHeight), valueFont, Qt::AlignLeft | Qt::AlignTop,
         QStringLiteral("Measured with Qor Ergolux"));
    text(map.Rect(4.9, 11.3, 2.8, kLineHeight), valueFont, Qt::AlignLeft | Qt::AlignTop,
         QStringLiteral("Printed on ") + QLocale::system().toString(now.date(), QLocale::ShortFormat) +
             QStringLiteral(" at  ") + QLocale::system().toString(now.time(), QLocale::ShortFormat));
    painter.restore();
}

QStringList TKIVReport::FitLines(QString text, const QFont& font, QPaintDevice* device, double width, double height) {
    const QFontMetricsF metrics(font, device);
    // Windows line ends become single breaks, so split leaves no carriage return in the lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // maxLines counts the first line's full height and each further line's spacing. For a box
    // 153.6 px high, with font height 16 and spacing 17, (153.6 − 16) / 17 = 8.1 truncates to 8,
    // plus 1 gives 9 lines. A box lower than one line still gets 1.
    const int maxLines = std::max(1, static_cast<int>((height - metrics.height()) / metrics.lineSpacing()) + 1);
    QStringList lines;
    bool cut = false;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size() && !cut; ++p) {
        QTextLayout layout(paragraphs[p], font, device);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A line that would be one too many marks the text as cut instead of being added.
            if (lines.size() == maxLines) {
                cut = true;
                break;
            }
            // Each line is taken from the paragraph by the layout's character range and trimmed,
            // so the space at a break is dropped.
            lines << paragraphs[p].mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        // A full box followed only by blank paragraphs is not marked as cut, so trailing empty
        // lines add no ellipsis.
        if (lines.size() == maxLines && !paragraphs.mid(p + 1).join(QString()).trimmed().isEmpty()) cut = true;
    }
    if (cut && !lines.isEmpty()) {
        // The last line that fits says that more follows.
        const QString ellipsis = QString(QChar(0x2026));
        QString last = lines.back();
        while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) last.chop(1);
        lines.back() = last + ellipsis;
    }
    return lines;
}

bool TKIVReport::PaintPages(const std::vector<const TKIVReport*>& reports, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    // The paper is the full page in device pixels at the painter's resolution, margins ignored,
    // which matches Paint's origin at the paper's corner.
    const QRectF paper = device.pageLayout().fullRectPixels(painter.device()->logicalDpiX());
    bool first = true;
    for (const TKIVReport* report : reports) {
        // newPage is called only between reports, because the device begins with a page of its own
        // that the first report uses.
        if (!first) device.newPage();
        first = false;
        report->Paint(painter, paper.size());
    }
    // Ending the painter completes the output; on a PDF writer, this is when the document is
    // finished.
    painter.end();
    return true;
}

void TKIVReport::WritePdf(const std::vector<const TKIVReport*>& reports, const std::string& path) {
    QByteArray bytes;
    {
        // The PDF is written into memory, so a failure while painting leaves the file at path
        // untouched.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("Ergolux"));
        pdf.setTitle(QString::fromUtf8(Title));
        // At 600 dpi the A4 page is about 4961 by 7016 device pixels for Paint; with zero margins,
        // PaintPages' full-page rectangle is the whole sheet.
        pdf.setResolution(600);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        // The inner block ends by destroying the writer and the buffer, so bytes holds the whole
        // document before any of it is written to the file.
        if (!PaintPages(reports, pdf)) throw std::runtime_error("the PDF document could not be started");
    }
    TReplacingFile file(path);
    file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    file.Commit();
}

}  // namespace ergolux
