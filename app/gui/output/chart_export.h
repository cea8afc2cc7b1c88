#pragma once
// Chart images: a QwtPlot written as a bitmap, JPEG, PNG, PCX, SVG or PDF file, or its curves'
// data as an Excel sheet, and the save dialog the main window's "Export Chart" runs.
//
//   TChartExport chartExport(plot);
//   chartExport.ExportChart(ui, fileName, extension, 768, 1024, folder);   // asks, then writes
//   TChartExport::WriteChart(plot, "run1.png", TChartImageFormat::Png, {1024, 768});
//
// The chart is drawn on white whatever its background on screen, and the plot itself is left as
// it is: nothing on screen changes while an image is made. Every file is written completely
// beside its target and only then replaces an older file of that name.
//
// Main thread; the plot's curves read their data while the image is drawn.

#include <QColor>
#include <QImage>
#include <QSize>

#include <string>

#include "output/chart_image_format.h"
#include "port/user_interface.h"

class QPainter;
class QwtPlot;

namespace ergolux {

class TChartExport {
public:
    static constexpr const char* DialogName = "SaveDialog1";
    static constexpr int JpegQuality = 95;

    explicit TChartExport(QwtPlot* chart);

    // The save dialog's request: the filter of TChartImageFormat, JPEG preselected, the proposed
    // name "chart".
    FileDialogRequest Dialog;
    void SetupDialog(int kind);

    // Asks for a file, makes its name and format agree (adding the chosen filter's extension to a
    // name without a known one), asks before replacing a file the dialog did not ask about, and
    // writes it. width and height: the image size in pixels, 0 for the chart's size on screen.
    // True when a file was written (fileName and extension tell which). False when the user
    // cancelled or declined, or when it failed; a failure has been shown to the user.
    bool ExportChart(IUserInterface& ui, std::string& fileName, std::string& extension, int height, int width,
                     const std::string& initialFolder);

    // Writes the chart in a format. size: the image size in pixels; a side of 0 takes the
    // chart's size on screen (PCX takes the size only when both sides are given). ui answers the question before a sheet leaves out rows (null: they
    // are left out without asking). Returns false when the user declined that; throws
    // std::exception with the reason when the file could not be made.
    static bool WriteChart(QwtPlot& plot, const std::string& path, TChartImageFormat::Kind kind, QSize size,
                           IUserInterface* ui = nullptr);

    // The chart drawn into an image of size pixels (device pixel format) on the background
    // colour. dotsPerInch above the screen's draws text and lines larger, as on paper; 0 takes
    // ImageDotsPerInch(size). A null image when the memory for it could not be had.
    static QImage RenderImage(QwtPlot& plot, QSize size, const QColor& background = Qt::white, double dotsPerInch = 0);

    // Draws the chart into rect on the painter's device, which the caller has filled with the
    // background (the chart's own background on screen is left out), with a small border.
    static void Draw(QwtPlot& plot, QPainter& painter, const QRectF& rect);

    // The size whose picture shows the screen's fonts and lines as they are (quality 100 %).
    static constexpr QSize ReferenceSize{1024, 768};
    // The resolution a picture of size pixels is drawn at: the screen's, times how much larger
    // than ReferenceSize it is (never less than the screen's).
    static double ImageDotsPerInch(QSize size);

    // The size an image of a kind gets for the size asked for (see WriteChart).
    static QSize ImageSize(const QwtPlot& plot, TChartImageFormat::Kind kind, QSize asked);

private:
    QwtPlot* chart_;
};

}  // namespace ergolux
