#include "gui/output/chart_print_state.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_engine.h>

#include <qwt_scale_draw.h>

#include <algorithm>
#include <limits>

#include "gui/chart/axis_scale_draw.h"

namespace ergolux {

namespace {

// The window's number labels of values scaled into another unit.
class ScaledNumberDraw : public QwtScaleDraw {
public:
    explicit ScaledNumberDraw(double factor) : factor_(factor) {}
    QwtText label(double value) const override { return TNumberScaleDraw::Text(value * factor_, 4); }

private:
    double factor_;
};

}  // namespace

TChartPrintState::TChartPrintState(QwtPlot& plot)
    : plot_(plot),
      updatesEnabled_(plot.updatesEnabled()),
      autoReplot_(plot.autoReplot()),
      leftAxisAttributes_(static_cast<int>(plot.axisScaleEngine(QwtPlot::yLeft)->attributes())),
      footer_(plot.footer()) {
    plot_.setAutoReplot(false);
    plot_.setUpdatesEnabled(false);
}

TChartPrintState::~TChartPrintState() {
    if (specified_) {
        specified_->detach();
        delete specified_;
        specifiedLabel_->detach();
        delete specifiedLabel_;
    }
    plot_.axisScaleEngine(QwtPlot::yLeft)->setAttributes(QwtScaleEngine::Attributes(leftAxisAttributes_));
    if (unitChanged_) {
        plot_.setAxisScaleDraw(QwtPlot::yLeft, new TNumberScaleDraw(4));
        plot_.setAxisTitle(QwtPlot::yLeft, leftTitle_);
    }
    plot_.setFooter(footer_);
    if (changed_) plot_.replot();
    plot_.setAutoReplot(autoReplot_);
    plot_.setUpdatesEnabled(updatesEnabled_);
    if (updatesEnabled_) plot_.update();
}

void TChartPrintState::AddSpecifiedEnergy(double energy) {
    if (energy == 0 || specified_) return;
    // The visible curves' x range: the line spans what the chart shows, in either x mode.
    double left = std::numeric_limits<double>::max();
    double right = std::numeric_limits<double>::lowest();
    for (const QwtPlotItem* item : plot_.itemList(QwtPlotItem::Rtti_PlotCurve)) {
        if (!item->isVisible()) continue;
        const QRectF r = item->boundingRect();
        if (r.width() < 0) continue;  // no points
        left = std::min(left, r.left());
        right = std::max(right, r.right());
    }
    if (left > right) left = right = 0;
    specified_ = new QwtPlotCurve(QString::fromLatin1(SpecifiedEnergyTitle));
    specified_->setPen(QColor(255, 255, 0), 2.0);
    specified_->setSamples(QVector<QPointF>{{left, energy}, {right, energy}});
    specified_->attach(&plot_);
    // The line's name at its right end, above it, in a dark colour that reads on white.
    specifiedLabel_ = new QwtPlotMarker;
    QwtText label(QString::fromLatin1(SpecifiedEnergyTitle));
    label.setColor(QColor(0x80, 0x66, 0x00));
    QFont font = plot_.axisFont(QwtPlot::yLeft);
    font.setBold(true);
    label.setFont(font);
    specifiedLabel_->setLabel(label);
    specifiedLabel_->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    specifiedLabel_->setValue(right, energy);
    specifiedLabel_->attach(&plot_);
    // The axis ends on round values, so that the line is not drawn on the chart's edge.
    plot_.axisScaleEngine(QwtPlot::yLeft)->setAttribute(QwtScaleEngine::Floating, false);
    changed_ = true;
}

void TChartPrintState::SetEnergyUnit(double factor, const QString& name) {
    if (factor == 1.0 || unitChanged_) return;
    leftTitle_ = plot_.axisTitle(QwtPlot::yLeft);
    QwtText title = leftTitle_;
    title.setText(QStringLiteral("Energy [") + name + QLatin1Char(']'));
    plot_.setAxisTitle(QwtPlot::yLeft, title);
    plot_.setAxisScaleDraw(QwtPlot::yLeft, new ScaledNumberDraw(factor));
    unitChanged_ = true;
    changed_ = true;
}

void TChartPrintState::SetFooter(const QString& text) {
    plot_.setFooter(text);
    changed_ = true;
}

void TChartPrintState::Apply() {
    // The plot's own replot lays out its axes (also those that scale one end only); with updates
    // held back, nothing reaches the screen.
    plot_.replot();
    changed_ = true;
}

}  // namespace ergolux
