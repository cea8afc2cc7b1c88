#include "gui/chart/main_chart.h"

#include <QEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_widget.h>
#include <qwt_series_data.h>
#include <qwt_text.h>

#include <algorithm>
#include <filesystem>

#include "data/energy.h"
#include "gui/chart/decimating_curve.h"
#include "gui/chart/ergolux_plot.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

// The main measurement's energies over their pulse numbers, read from its arrays when drawn.
class PulseSeries final : public QwtSeriesData<QPointF> {
public:
    explicit PulseSeries(const TEnergy& measurement) : m_(measurement), count_(static_cast<std::size_t>(m_.Count())) {
        updateBounds();
    }
    // The arrays may have been emptied since the last Grow (a memory-shortage save clears them).
    size_t size() const override { return std::min(count_, m_.Energies().size()); }
    QPointF sample(size_t i) const override {
        if (i >= size()) return {};
        return {TEnergy::PulseNumber(i), m_.Energies()[i]};
    }
    QRectF boundingRect() const override { return d_boundingRect; }
    // Takes the pulses appended since the last call.
    void Grow() {
        count_ = std::min(static_cast<std::size_t>(m_.Count()), m_.Energies().size());
        updateBounds();
    }

private:
    void updateBounds() {
        const auto e = m_.Energies().first(count_);
        if (e.empty()) {
            d_boundingRect = QRectF(0, 0, -1, -1);
            return;
        }
        const auto [lo, hi] = std::minmax_element(e.begin(), e.end());
        d_boundingRect = QRectF(QPointF(1, *lo), QPointF(static_cast<double>(count_), *hi));
    }

    const TEnergy& m_;
    std::size_t count_;
};

QString Title(const TEnergy& m) {
    const std::string& file = m.Information().FileName;
    return file.empty() ? QStringLiteral("unnamed")
                        : QString::fromStdString(std::filesystem::path(file).filename().string());
}

}  // namespace

TMainChart::TMainChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fChart = new TErgoluxPlot(this);
    fChart->setObjectName(QStringLiteral("fChart"));
    fChart->setAutoReplot(false);
    // Qwt asks for room for every axis at full size; the window may be smaller than that.
    fChart->setMinimumSize(200, 150);
    fChart->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Energy [µJ]"));
    fChart->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Pulses"));
    fChart->setAxisTitle(QwtPlot::yRight, QStringLiteral("Standard Deviation [%]"));
    fChart->enableAxis(QwtPlot::yRight, false);
    fChart->SetAutomatic(QwtPlot::yLeft, true);
    fChart->SetAutomatic(QwtPlot::xBottom, true);
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(fChart->canvas())) {
        canvas->setFrameStyle(QFrame::NoFrame);
        canvas->setPalette(QColor(255, 255, 255));
    }
    fChart->plotLayout()->setCanvasMargin(0);
    for (int axis : {QwtPlot::yLeft, QwtPlot::xBottom, QwtPlot::yRight})
        fChart->axisWidget(axis)->installEventFilter(this);
    layout->addWidget(fChart, 1);
}

TMainChart::~TMainChart() = default;

void TMainChart::SetToolBar(QToolBar* toolBar) {
    fToolBarMessung = toolBar;
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, toolBar);
}

bool TMainChart::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int axis : {QwtPlot::yLeft, QwtPlot::xBottom, QwtPlot::yRight}) {
            if (watched == fChart->axisWidget(axis)) {
                Q_EMIT AxisClicked(axis);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMainChart::RebuildChart() {
    fChart->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    fEnergySeries = nullptr;
    TEnergy* main = model_ ? model_->MainMeasurement() : nullptr;
    if (main) {
        fEnergySeries = new TDecimatingCurve(Title(*main));
        fEnergySeries->setPen(QColor(255, 0, 0), 1.0);
        fEnergySeries->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        fEnergySeries->setData(new PulseSeries(*main));
        fEnergySeries->attach(fChart);
    }
    fChart->replot();
}

void TMainChart::RefreshHauptMessung() {
    if (!fEnergySeries) return;
    static_cast<PulseSeries*>(fEnergySeries->data())->Grow();
    fChart->replot();
}

void TMainChart::ClearSeries() {
    fChart->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    fEnergySeries = nullptr;
    fChart->replot();
}

void TMainChart::SetAutoScale() {
    fChart->SetAutomatic(QwtPlot::yLeft, true);
    fChart->SetAutomatic(QwtPlot::xBottom, true);
}

}  // namespace ergolux
