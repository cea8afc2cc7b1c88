#include "gui/output/measurement_chart.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_draw.h>

#include <algorithm>
#include <filesystem>

#include "data/energy.h"
#include "gui/chart/axis_scale_draw.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/chart/measurement_series_data.h"

namespace ergolux {

namespace {

QString Title(const TEnergy& m) {
    const std::string& file = m.Information().FileName;
    return file.empty() ? QStringLiteral("unnamed")
                        : QString::fromStdString(std::filesystem::path(file).filename().string());
}

}  // namespace

TMeasurementChart::TMeasurementChart(const TEnergy& m, Options options) : plot_(std::make_unique<TErgoluxPlot>()) {
    TErgoluxPlot& plot = *plot_;
    plot.setAutoReplot(false);
    plot.setAxisTitle(QwtPlot::yLeft, QStringLiteral("Energy [µJ]"));
    // The axes of the window's chart: the application's separators, times since the first pulse on
    // whole seconds, and the data's own x range.
    plot.setAxisScaleDraw(QwtPlot::yLeft, new TNumberScaleDraw(4));
    SetPulseOrTimeAxis(plot, options.timeBased);
    plot.SetAutomatic(QwtPlot::yLeft, true);
    plot.SetAutomatic(QwtPlot::xBottom, true);
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(plot.canvas())) {
        canvas->setFrameStyle(QFrame::NoFrame);
        canvas->setPalette(QColor(255, 255, 255));
    }
    plot.plotLayout()->setCanvasMargin(0);

    auto* series = new TDecimatingCurve(Title(m));
    series->setPen(QColor(255, 0, 0), 1.0);
    series->setRenderHint(QwtPlotItem::RenderAntialiased, false);
    // The chart's own series: drawn per pixel column, at a cost that does not grow with the pulses.
    series->setData(new TMeasurementSeriesData(m, options.timeBased));
    series->attach(&plot);

    // The statistic range, as the window's cursors mark it.
    first_ = options.first > 0 ? options.first : m.LeftCursorPosition();
    last_ = options.last > 0 ? options.last : m.RightCursorPosition();
    if (options.first <= 0 && options.last <= 0 && first_ == 0 && last_ == 0) {
        first_ = 1;
        last_ = 100;
    }
    if (first_ > last_) std::swap(first_, last_);
    const std::int32_t count = m.Count();
    for (const std::int32_t pulse : {first_, last_}) {
        if (count == 0) break;
        const std::int32_t p = std::clamp(pulse, 1, count);
        const double x = options.timeBased ? m.Times()[static_cast<std::size_t>(p - 1)] - m.Times()[0] : p;
        auto* cursor = new QwtPlotMarker;
        cursor->setLineStyle(QwtPlotMarker::VLine);
        cursor->setLinePen(QColor(0, 64, 128), 3.0);
        cursor->setXValue(x);
        cursor->attach(&plot);
    }
    plot.resize(1024, 768);
    plot.replot();
}

TMeasurementChart::~TMeasurementChart() = default;

}  // namespace ergolux
