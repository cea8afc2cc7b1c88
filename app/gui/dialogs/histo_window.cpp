#include "gui/dialogs/histo_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QSlider>
#include <QVBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_histogram.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>

#include "data/energy.h"
#include "gui/chart/axis_scale_draw.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

const QColor kBars(0x97, 0xCA, 0xCE, 191);  // 25 % transparent
const QColor kAxes(0x40, 0x40, 0x40);
const QColor kGrid(0xA9, 0xA9, 0xA9);

QGroupBox* Group(const QString& title, QWidget* content, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(6, 2, 6, 4);
    content->setParent(group);
    layout->addWidget(content);
    return group;
}

}  // namespace

THistoWindow::THistoWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("HistoWindow"));
    setWindowTitle(QStringLiteral("Histogram"));
    resize(480, 380);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("Variante 1"), QStringLiteral("Variante 2"), QStringLiteral("Automatic")});
    top->addWidget(ComboBox1, 0, Qt::AlignTop);

    KlassenAnzahlTrackbar = new QSlider(Qt::Horizontal);
    KlassenAnzahlTrackbar->setObjectName(QStringLiteral("KlassenAnzahlTrackbar"));
    KlassenAnzahlTrackbar->setRange(MinimumBins, MaximumBins);
    KlassenAnzahlTrackbar->setValue(DefaultBins);
    KlassenAnzahlTrackbar->setToolTip(QStringLiteral("Number of bins"));
    GroupBox1 = Group(QStringLiteral("Bins"), KlassenAnzahlTrackbar, this);
    auto* binCount = new QLabel(QString::number(DefaultBins), GroupBox1);
    binCount->setMinimumWidth(binCount->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    GroupBox1->layout()->addWidget(binCount);
    connect(KlassenAnzahlTrackbar, &QSlider::valueChanged, binCount,
            [binCount](int bins) { binCount->setText(QString::number(bins)); });
    Edit2 = new QLineEdit;
    GroupBox2 = Group(QStringLiteral("Variante 2"), Edit2, this);
    Edit3 = new QLineEdit;
    GroupBox3 = Group(QStringLiteral("Automatic"), Edit3, this);
    for (QGroupBox* g : {GroupBox1, GroupBox2, GroupBox3}) top->addWidget(g, 1);
    layout->addLayout(top);
    connect(ComboBox1, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ComboBox1Change(); });

    Chart1 = new QwtPlot(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Energy [µJ]"));
    Chart1->setAxisScaleDraw(QwtPlot::xBottom, new TNumberScaleDraw(4));
    Chart1->setAxisScaleDraw(QwtPlot::yLeft, new TNumberScaleDraw(0));
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(Chart1->canvas())) {
        canvas->setFrameStyle(QFrame::NoFrame);
        QLinearGradient background(0.0, 0.0, 0.0, 1.0);
        background.setCoordinateMode(QGradient::StretchToDeviceMode);
        background.setColorAt(0.0, QColor(0xEA, 0xEA, 0xEA));
        background.setColorAt(1.0, Qt::white);
        QPalette p = canvas->palette();
        p.setBrush(QPalette::Window, QBrush(background));
        canvas->setPalette(p);
        canvas->setAutoFillBackground(true);
    }
    for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft}) {
        QwtScaleWidget* scale = Chart1->axisWidget(axis);
        QPalette p = scale->palette();
        p.setColor(QPalette::WindowText, kAxes);
        p.setColor(QPalette::Text, kAxes);
        scale->setPalette(p);
    }
    auto* grid = new QwtPlotGrid;
    grid->setPen(kGrid, 0.0, Qt::DotLine);
    grid->attach(Chart1);
    HistoSeries = new QwtPlotHistogram;
    HistoSeries->setStyle(QwtPlotHistogram::Columns);
    HistoSeries->setBrush(kBars);
    HistoSeries->setPen(QPen(kBars.darker(160), 1.0));
    HistoSeries->attach(Chart1);
    layout->addWidget(Chart1, 1);
    ComboBox1Change();
}

void THistoWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ComboBox1->setCurrentIndex(0);
    ComboBox1Change();
}

void THistoWindow::ComboBox1Change() {
    const int entry = ComboBox1->currentIndex();
    GroupBox1->setVisible(entry == 0);
    GroupBox2->setVisible(entry == 1);
    GroupBox3->setVisible(entry == 2);
}

bool THistoWindow::RefreshHistogram(std::int32_t first, std::int32_t last) {
    TEnergy* m = model_ ? model_->MainMeasurement() : nullptr;
    if (!m) return false;
    TKivStats& stats = m->Stats();
    stats.SetBinCount(KlassenAnzahlTrackbar->value());
    QVector<QwtIntervalSample> bars;
    if (m->CalcStatistics(first, last)) {
        stats.CalcHistogram();
        const std::vector<double>& x = stats.HistogramX;
        const std::vector<double>& y = stats.HistogramY;
        // All bins are equally wide; energies that are all the same get one narrow bar.
        double width = x.size() > 2 ? x[2] - x[1] : 0.0;
        if (!(width > 0.0)) width = std::max(std::abs(stats.Mean) * 1e-3, 1e-6);
        for (std::size_t k = 0; k < x.size() && k < y.size(); ++k)
            bars.push_back(QwtIntervalSample(y[k], x[k] - width / 2.0, x[k] + width / 2.0));
    }
    HistoSeries->setSamples(bars);
    Chart1->replot();
    return true;
}

}  // namespace ergolux
