#include "gui/output/chart_export.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "data/replacing_file.h"
#include "gui/chart/ergolux_plot.h"
#include "output/kiv_export.h"
#include "output/pcx_writer.h"
#include "output/xls_writer.h"

namespace ergolux {

namespace {

namespace fs = std::filesystem;
using Kind = TChartImageFormat::Kind;

constexpr const char* kCaption = "Export Chart";
constexpr double kScreenDpi = 96.0;

void WriteFile(const std::string& path, const char* data, std::size_t size) {
    TReplacingFile file(path);
    file.Write(data, size);
    file.Commit();
}

QByteArray EncodeImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "jpeg") == 0) {
        writer.setQuality(TChartExport::JpegQuality);
        writer.setOptimizedWrite(true);  // the best Huffman tables, at some cost in time
    } else if (qstrcmp(format, "png") == 0) {
        // Qt's PNG writer takes its compression level from the quality: 0 is zlib's level 9.
        // (Its compression option counts the other way round and gives an almost raw file.)
        writer.setQuality(0);
    }
    if (!writer.write(image)) throw std::runtime_error(writer.errorString().toStdString());
    return bytes;
}

QByteArray SvgDocument(QwtPlot& plot, QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(static_cast<int>(kScreenDpi));
    svg.setTitle(QStringLiteral("Chart"));
    QPainter painter;
    if (!painter.begin(&svg)) throw std::runtime_error("the SVG document could not be started");
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    TChartExport::Draw(plot, painter, QRectF(QPointF(0, 0), size));
    painter.end();
    return bytes;
}

QByteArray PdfDocument(QwtPlot& plot, QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setCreator(QStringLiteral("Ergolux"));
    pdf.setTitle(QStringLiteral("Chart"));
    // A page of the image's size at the screen's resolution: the same layout as the images.
    pdf.setResolution(static_cast<int>(kScreenDpi));
    pdf.setPageSize(QPageSize(QSizeF(size.width() * 72.0 / kScreenDpi, size.height() * 72.0 / kScreenDpi),
                              QPageSize::Point, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&pdf)) throw std::runtime_error("the PDF document could not be started");
    const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    painter.fillRect(page, Qt::white);
    TChartExport::Draw(plot, painter, page);
    painter.end();
    return bytes;
}

// A curve's name in the sheet: its measurement and what it shows. The chart draws a
// measurement's data with its legend entry, its average under the same title without one, and
// the standard deviation on the right axis.
std::string CurveName(const QwtPlotCurve& curve) {
    const std::string title = curve.title().text().toStdString();
    if (curve.yAxis() == QwtPlot::yRight) return title.empty() ? "Standard deviation" : title;
    const bool average = !curve.testItemAttribute(QwtPlotItem::Legend);
    return (title.empty() ? std::string("Energy") : title) + (average ? " (average)" : " (data)");
}

// The visible curves' points: an index column, then x and y of each curve, each column named
// by its curve.
bool WriteSheet(QwtPlot& plot, const std::string& path, IUserInterface* ui) {
    std::vector<const QwtPlotCurve*> curves;
    std::size_t longest = 0;
    for (const QwtPlotItem* item : plot.itemList(QwtPlotItem::Rtti_PlotCurve)) {
        if (!item->isVisible()) continue;
        const auto* curve = static_cast<const QwtPlotCurve*>(item);
        curves.push_back(curve);
        longest = std::max(longest, curve->dataSize());
    }
    const std::size_t rowLimit = TXlsWriter::MaxRows - 1;
    if (longest > rowLimit && ui &&
        !TKivExport::ConfirmTooManyValues(*ui, static_cast<std::int64_t>(longest), static_cast<std::int32_t>(rowLimit)))
        return false;
    const std::size_t rows = std::min(longest, rowLimit);
    if (2 * curves.size() + 1 > static_cast<std::size_t>(TXlsWriter::MaxColumns))
        curves.resize((TXlsWriter::MaxColumns - 1) / 2);

    TXlsWriter sheet("Chart");
    sheet.SetColumnWidth(0, static_cast<int>(2 * curves.size()), 18.0);
    const std::string xTitle = plot.axisTitle(QwtPlot::xBottom).text().toStdString();
    sheet.WriteText(0, 0, "Index", true);
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const std::string name = CurveName(*curves[c]);
        sheet.WriteText(0, static_cast<int>(2 * c + 1), name + ": " + xTitle, true);
        sheet.WriteText(0, static_cast<int>(2 * c + 2), name, true);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const int row = static_cast<int>(r + 1);
        sheet.WriteNumber(row, 0, static_cast<double>(r));
        for (std::size_t c = 0; c < curves.size(); ++c) {
            if (r >= curves[c]->dataSize()) continue;
            const QPointF p = curves[c]->sample(static_cast<int>(r));
            sheet.WriteNumber(row, static_cast<int>(2 * c + 1), p.x());
            sheet.WriteNumber(row, static_cast<int>(2 * c + 2), p.y());
        }
    }
    const std::vector<std::byte> bytes = sheet.Build();
    WriteFile(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

TChartExport::TChartExport(QwtPlot* chart) : chart_(chart) { SetupDialog(0); }

void TChartExport::SetupDialog(int /*kind*/) {
    Dialog = FileDialogRequest();
    Dialog.name = DialogName;
    Dialog.filter = TChartImageFormat::Filter;
    Dialog.filterIndex = TChartImageFormat::DefaultFilterIndex;
    Dialog.fileName = TChartImageFormat::DefaultFileName;
}

void TChartExport::Draw(QwtPlot& plot, QPainter& painter, const QRectF& rect) {
    QwtPlotRenderer renderer;
    // The page is the background: the chart's colour on screen (the window's button face) is not
    // what a picture of it should carry.
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    // A small white border: the outermost scale labels do not touch the picture's edge.
    const double margin = std::round(0.015 * std::min(rect.width(), rect.height()));
    const QRectF target = rect.adjusted(margin, margin, -margin, -margin);
    // The renderer lays the chart out at the target's size in the chart's own pixels (a page of
    // 300 dots per inch holds a smaller chart than its pixels say): the ticks are fitted to that
    // layout, not to the chart on screen.
    std::optional<TErgoluxPlot::TDrawingTicks> ticks;
    if (auto* ergoluxPlot = qobject_cast<TErgoluxPlot*>(&plot)) {
        const QPaintDevice& device = *painter.device();
        ticks.emplace(*ergoluxPlot, QSizeF(target.width() * plot.logicalDpiX() / device.logicalDpiX(),
                                           target.height() * plot.logicalDpiY() / device.logicalDpiY()));
    }
    renderer.render(&plot, &painter, target);
}

QSize TChartExport::ImageSize(const QwtPlot& plot, Kind kind, QSize asked) {
    const QSize screen = plot.size();
    if (kind == TChartImageFormat::Pcx) return asked.width() > 0 && asked.height() > 0 ? asked : screen;
    return QSize(asked.width() > 0 ? asked.width() : screen.width(),
                 asked.height() > 0 ? asked.height() : screen.height());
}

double TChartExport::ImageDotsPerInch(QSize size) {
    // The chart is laid out as at the reference size (1024 x 768, quality 100 %) and drawn larger:
    // a 2048-pixel picture shows the screen's fonts, lines and margins at twice their size.
    // Smaller pictures keep the screen's sizes, so that their labels stay readable.
    const double factor = std::min(size.width() / double(ReferenceSize.width()),
                                   size.height() / double(ReferenceSize.height()));
    return kScreenDpi * std::max(1.0, factor);
}

QImage TChartExport::RenderImage(QwtPlot& plot, QSize size, const QColor& background, double dotsPerInch) {
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    if (dotsPerInch <= 0) dotsPerInch = ImageDotsPerInch(size);
    {
        const int perMeter = static_cast<int>(dotsPerInch / 0.0254 + 0.5);
        image.setDotsPerMeterX(perMeter);
        image.setDotsPerMeterY(perMeter);
    }
    image.fill(background);
    QPainter painter(&image);
    TChartExport::Draw(plot, painter, QRectF(QPointF(0, 0), size));
    return image;
}

bool TChartExport::WriteChart(QwtPlot& plot, const std::string& path, Kind kind, QSize asked, IUserInterface* ui) {
    const QSize size = ImageSize(plot, kind, asked);
    if (kind != TChartImageFormat::Excel && (size.width() < 1 || size.height() < 1))
        throw std::runtime_error("the chart has no size to draw");
    switch (kind) {
        case TChartImageFormat::Excel:
            return WriteSheet(plot, path, ui);
        case TChartImageFormat::Svg: {
            const QByteArray bytes = SvgDocument(plot, size);
            WriteFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            return true;
        }
        case TChartImageFormat::Pdf: {
            const QByteArray bytes = PdfDocument(plot, size);
            WriteFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            return true;
        }
        case TChartImageFormat::Unknown:
            throw std::runtime_error("unknown image format");
        default:
            break;
    }
    const QImage image = RenderImage(plot, size);
    if (image.isNull())
        throw std::runtime_error("not enough memory for an image of " + std::to_string(size.width()) + " x " +
                                 std::to_string(size.height()) + " pixels");
    if (kind == TChartImageFormat::Pcx) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        const int dpi = static_cast<int>(rgb.dotsPerMeterX() * 0.0254 + 0.5);
        const std::vector<std::uint8_t> bytes = TPcxWriter::Encode(rgb.constBits(), rgb.width(), rgb.height(),
                                                                   static_cast<std::size_t>(rgb.bytesPerLine()), dpi);
        WriteFile(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    const char* format = kind == TChartImageFormat::Jpeg ? "jpeg" : kind == TChartImageFormat::Png ? "png" : "bmp";
    const QByteArray bytes = EncodeImage(image, format);
    WriteFile(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

bool TChartExport::ExportChart(IUserInterface& ui, std::string& fileName, std::string& extension, int height, int width,
                               const std::string& initialFolder) {
    FileDialogRequest request = Dialog;
    request.initialFolder = initialFolder;
    const FileDialogAnswer answer = ui.ChooseSaveFile(request);
    if (!answer.accepted || answer.path.empty()) return false;
    Dialog.filterIndex = answer.filterIndex;  // offered again next time

    const TChartImageFormat::Target target = TChartImageFormat::Resolve(answer.path, answer.filterIndex);
    if (target.kind == TChartImageFormat::Unknown) {
        ui.ShowMessage(kCaption,
                       "The chart was not exported: the file name \"" + fs::path(answer.path).filename().string() +
                           "\" has no image extension. Choose a format, or end the name in one of: " +
                           TChartImageFormat::KnownExtensions() + ".",
                       DialogIcon::Error);
        return false;
    }
    std::error_code ec;
    // The dialog asked about the name as typed, not about the one with the extension added.
    if (target.extensionAdded && fs::exists(fs::symlink_status(target.path, ec)) &&
        ui.Ask("Confirm", "File already exists, overwrite?\r\n" + target.path, DialogButtons::YesNo,
               DialogIcon::Confirmation) != DialogResult::Yes)
        return false;
    try {
        if (!WriteChart(*chart_, target.path, target.kind, QSize(width, height), &ui)) return false;
    } catch (const std::exception& e) {
        ui.ShowMessage(kCaption, "The chart could not be written to " + target.path + ":\r\n" + e.what(),
                       DialogIcon::Error);
        return false;
    }
    fileName = target.path;
    extension = TChartImageFormat::Extension(target.kind);
    return true;
}

}  // namespace ergolux
