/*
 * Shows how the main measurement's pulse energies are spread over bins, in a tool window.
 * RefreshHistogram recomputes the statistics for a pulse range and then calls Redraw. Redraw reads
 * the measurement's statistics and the controls, builds a THistogramBins by the rule the selector
 * chooses, and passes it to ShowBins. ShowBins turns the bins into two histogram series, labels
 * the outer bins, places the mean and ±1σ lines, sets the x range and writes the summary line. The
 * selector's index (0 count, 1 width, 2 automatic) decides both which control box is visible and
 * which rule Redraw uses.
 */
#include "gui/dialogs/histo_window.h"

#include <QComboBox>
#include <QFontMetrics>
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
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>
#include <qwt_scale_widget.h>

#include <algorithm>
#include <cmath>

#include "data/energy.h"
#include "gui/chart/axis_scale_draw.h"
#include "model/ergolux_model.h"
#include "output/histogram_bins.h"

namespace ergolux {

namespace {

const QColor kBars(0x97, 0xCA, 0xCE, 191);  // 25 % transparent
const QColor kAxes(0x40, 0x40, 0x40);
const QColor kGrid(0xA9, 0xA9, 0xA9);
const QColor kOuter(0xD9, 0x7A, 0x1E);  // the outer bins: another colour, hatched
const QColor kMean(0x1F, 0x4E, 0x79);

// A number of the histogram's texts: four significant digits, the program's decimal point.
QString Number(double v) { return QString::number(v, 'g', 4); }

// Reads a bin width typed with a decimal comma or point; 0 for anything that is not a number.
double TypedWidth(const QString& text) {
    // Both "1,5" and "1.5" give 1.5. Text that does not parse leaves ok false, so the width is 0.
    bool ok = false;
    const double v = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// The content is reparented to the new box, and the box's layout can take more widgets later, as
// the bin-count label shows.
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
    // The order of the items is the rule index that ComboBox1Change and Redraw switch on.
    ComboBox1->addItems({QStringLiteral("Variante 1"), QStringLiteral("Variante 2"), QStringLiteral("Automatic")});
    top->addWidget(ComboBox1, 0, Qt::AlignTop);

    KlassenAnzahlTrackbar = new QSlider(Qt::Horizontal);
    KlassenAnzahlTrackbar->setObjectName(QStringLiteral("KlassenAnzahlTrackbar"));
    KlassenAnzahlTrackbar->setRange(MinimumBins, MaximumBins);
    KlassenAnzahlTrackbar->setValue(DefaultBins);
    KlassenAnzahlTrackbar->setToolTip(QStringLiteral("Number of bins"));
    GroupBox1 = Group(QStringLiteral("Bins"), KlassenAnzahlTrackbar, this);
    // The label follows the slider. Its minimum width fits "100", the largest count, so the box
    // keeps its size as the number grows.
    auto* binCount = new QLabel(QString::number(DefaultBins), GroupBox1);
    binCount->setMinimumWidth(binCount->fontMetrics().horizontalAdvance(QStringLiteral("100")));
    GroupBox1->layout()->addWidget(binCount);
    connect(KlassenAnzahlTrackbar, &QSlider::valueChanged, binCount,
            [binCount](int bins) { binCount->setText(QString::number(bins)); });
    Edit2 = new QLineEdit;
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setPlaceholderText(QStringLiteral("e.g. 0.5"));
    GroupBox2 = Group(QStringLiteral("Bin width [µJ]"), Edit2, this);
    Edit3 = new QLineEdit;
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setReadOnly(true);
    Edit3->setToolTip(QStringLiteral("Bins from the smallest to the largest energy, as many as the "
                                     "Freedman-Diaconis rule gives"));
    GroupBox3 = Group(QStringLiteral("Automatic (Freedman-Diaconis)"), Edit3, this);
    for (QGroupBox* g : {GroupBox1, GroupBox2, GroupBox3}) top->addWidget(g, 1);
    layout->addLayout(top);
    // Showing the matching control box comes before the redraw that reads it.
    connect(ComboBox1, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        ComboBox1Change();
        Redraw();
    });
    // The bins follow the controls at once: the values are those the statistics already hold.
    connect(KlassenAnzahlTrackbar, &QSlider::valueChanged, this, [this] { Redraw(); });
    // The width is applied on Enter or when the field loses focus, so a half-typed number is never
    // turned into bins.
    connect(Edit2, &QLineEdit::editingFinished, this, [this] { Redraw(); });

    Chart1 = new QwtPlot(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Energy [µJ]"));
    Chart1->setAxisScaleDraw(QwtPlot::xBottom, new TNumberScaleDraw(4));
    Chart1->setAxisScaleDraw(QwtPlot::yLeft, new TNumberScaleDraw(0));
    Chart1->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Pulses"));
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
    // The inner and outer bins are separate series, so the outer ones can have their own hatched
    // brush and pen.
    HistoSeries = new QwtPlotHistogram;
    HistoSeries->setStyle(QwtPlotHistogram::Columns);
    HistoSeries->setBrush(kBars);
    HistoSeries->setPen(QPen(kBars.darker(160), 1.0));
    HistoSeries->attach(Chart1);
    OuterSeries = new QwtPlotHistogram;
    OuterSeries->setStyle(QwtPlotHistogram::Columns);
    OuterSeries->setBrush(QBrush(kOuter, Qt::BDiagPattern));
    OuterSeries->setPen(QPen(kOuter, 1.5));
    OuterSeries->attach(Chart1);
    // Only two labels exist: ShowBins puts one over the first outer bin and one over the last.
    for (QwtPlotMarker*& label : OuterLabels) {
        label = new QwtPlotMarker;
        label->setLabelAlignment(Qt::AlignTop | Qt::AlignHCenter);
        label->setVisible(false);
        label->attach(Chart1);
    }
    const char* const meanTexts[] = {"−1σ", "mean", "+1σ"};
    for (int i = 0; i < 3; ++i) {
        QwtPlotMarker* m = MeanMarkers[i] = new QwtPlotMarker;
        m->setLineStyle(QwtPlotMarker::VLine);
        m->setLinePen(QPen(kMean, i == 1 ? 2.0 : 1.0, i == 1 ? Qt::SolidLine : Qt::DashLine));
        QwtText text(QString::fromUtf8(meanTexts[i]));
        text.setColor(kMean);
        m->setLabel(text);
        // Outside the sigma band, a line lower than the mean's label: a narrow band overlaps
        // nothing (the x axis leaves room for them at its ends, see ShowBins).
        m->setLabelAlignment(Qt::AlignTop | (i == 0 ? Qt::AlignLeft : Qt::AlignRight));
        // Adding one font height drops the ±1σ labels a line below the mean's label, so the three
        // do not collide when the band is narrow.
        if (i != 1) m->setSpacing(m->spacing() + QFontMetrics(Chart1->font()).height());
        m->setVisible(false);
        m->attach(Chart1);
    }
    layout->addWidget(Chart1, 1);
    lblWidthProblem = new QLabel(this);
    lblWidthProblem->setObjectName(QStringLiteral("lblWidthProblem"));
    lblWidthProblem->setStyleSheet(QStringLiteral("color: #b00020"));
    lblWidthProblem->setVisible(false);
    layout->addWidget(lblWidthProblem);
    lblBins = new QLabel(this);
    lblBins->setObjectName(QStringLiteral("lblBins"));
    lblBins->setWordWrap(true);
    layout->addWidget(lblBins);
    // The window starts with rule index 0, so only the "Bins" box is shown.
    ComboBox1Change();
}

// Each show returns to "Variante 1". setCurrentIndex emits a change only when the index differs,
// so the explicit call keeps the boxes right when it was already 0.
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

// A range whose statistics fail empties the chart but still returns true. Only a missing main
// measurement gives false.
bool THistoWindow::RefreshHistogram(std::int32_t first, std::int32_t last) {
    TEnergy* m = model_ ? model_->MainMeasurement() : nullptr;
    if (!m) return false;
    if (!m->CalcStatistics(first, last)) {
        ShowBins(THistogramBins(), 0.0, 0.0);
        return true;
    }
    return Redraw();
}

bool THistoWindow::Redraw() {
    TEnergy* m = model_ ? model_->MainMeasurement() : nullptr;
    if (!m) return false;
    TKivStats& stats = m->Stats();
    // The slider's count goes into the statistics as well as into the rule below.
    stats.SetBinCount(KlassenAnzahlTrackbar->value());
    THistogramSummary summary;
    summary.minimum = stats.Minimum;
    summary.maximum = stats.Maximum;
    summary.mean = stats.Mean;
    // RelStdDev is a percentage of the mean. For example, a mean of 200 µJ with RelStdDev 5 gives
    // σ = 10 µJ.
    summary.stdDev = stats.RelStdDev * stats.Mean / 100.0;
    THistogramRule rule;
    rule.bins = KlassenAnzahlTrackbar->value();
    lblWidthProblem->setVisible(false);
    switch (ComboBox1->currentIndex()) {
        case 1: {
            rule.kind = THistogramRule::Width;
            rule.width = TypedWidth(Edit2->text());
            const std::string problem = THistogramBins::WidthProblem(rule.width, summary.minimum, summary.maximum);
            if (!problem.empty()) {
                // A refused width leaves the bars as they are, and says why.
                lblWidthProblem->setText(QString::fromStdString(problem));
                // The message stays hidden when the field is blank, yet the bars are kept all the
                // same.
                lblWidthProblem->setVisible(!Edit2->text().trimmed().isEmpty());
                return true;
            }
            break;
        }
        case 2:
            rule.kind = THistogramRule::Automatic;
            break;
        default:
            break;
    }
    // The values are read only when the statistics hold some; otherwise the bins are made from an
    // empty span.
    const std::span<const float> values = stats.ValueCount > 0 ? stats.Values() : std::span<const float>();
    const THistogramBins bins = THistogramBins::Make(values, rule, summary);
    // Edit3 changes only for the automatic rule with at least one bin; otherwise it keeps its last
    // text.
    if (rule.kind == THistogramRule::Automatic && bins.Count() > 0)
        Edit3->setText(QStringLiteral("%1 bins").arg(bins.Count()));
    ShowBins(bins, summary.mean, summary.stdDev);
    return true;
}

void THistoWindow::ShowBins(const THistogramBins& shownBins, double mean, double stdDev) {
    // A copy, because a zero width is replaced below.
    THistogramBins bins = shownBins;
    // The negated test also catches a NaN width. For example, with a mean of 200, the width
    // becomes 0.2 and the start moves back by 0.1, centring the bar on the old start.
    if (bins.Count() > 0 && !(bins.width > 0.0)) {
        // All energies equal (Scott's width is 0): one narrow bar around them.
        bins.width = std::max(std::abs(mean) * 1e-3, 1e-6);
        bins.start -= bins.width / 2.0;
    }
    QVector<QwtIntervalSample> inner, outer;
    const double w = bins.width;
    // A zero-height interval one width before the first bin. The left margin below also counts
    // from it.
    if (bins.Count() > 0) inner.push_back(QwtIntervalSample(0.0, bins.start - w, bins.start));  // the empty point
    for (QwtPlotMarker* label : OuterLabels) label->setVisible(false);
    for (int k = 0; k < bins.Count(); ++k) {
        const double count = bins.counts[static_cast<std::size_t>(k)];
        const QwtIntervalSample bar(count, bins.LowerEdge(k), bins.UpperEdge(k));
        // Bins that are not outer go straight to the plain series. Outer ones go to OuterSeries
        // and get a label.
        if (!bins.IsOuter(k)) {
            inner.push_back(bar);
            continue;
        }
        outer.push_back(bar);
        // "≤ a": every pulse below the bin's upper edge; "≥ b": every pulse from its lower edge on.
        QwtPlotMarker* label = OuterLabels[k == 0 ? 0 : 1];
        QwtText text(k == 0 ? QStringLiteral("≤ %1").arg(Number(bins.UpperEdge(k)))
                            : QStringLiteral("≥ %1").arg(Number(bins.LowerEdge(k))));
        text.setColor(kOuter.darker(130));
        label->setLabel(text);
        // The label sits at the bin's centre, at the height of its count, with top alignment.
        label->setValue((bins.LowerEdge(k) + bins.UpperEdge(k)) / 2.0, count);
        label->setVisible(true);
    }
    HistoSeries->setSamples(inner);
    OuterSeries->setSamples(outer);
    const bool shown = bins.Count() > 0;
    const double at[] = {mean - stdDev, mean, mean + stdDev};
    for (int i = 0; i < 3; ++i) {
        MeanMarkers[i]->setXValue(at[i]);
        // The mean line shows whenever there are bins. The ±1σ lines show only for a σ above zero.
        MeanMarkers[i]->setVisible(shown && (i == 1 || stdDev > 0.0));
    }
    if (shown) {
        // The bars and the sigma lines with a margin on either side, so that the outer bins stand
        // apart from the axis' ends and the sigma labels are not cut.
        const double left = std::min(bins.start - w, mean - stdDev);
        const double right = std::max(bins.UpperEdge(bins.Count() - 1), mean + stdDev);
        const double margin = 0.2 * (right - left);
        Chart1->setAxisScale(QwtPlot::xBottom, left - margin, right + margin);
        lblBins->setText(QStringLiteral("Bin width %1 µJ, %2 bins from %3 to %4 µJ; mean %5 µJ, σ %6 µJ")
                             .arg(Number(w))
                             .arg(bins.Count())
                             .arg(Number(bins.LowerEdge(0)), Number(bins.UpperEdge(bins.Count() - 1)))
                             .arg(Number(mean), Number(stdDev)));
    } else {
        // Without bins the summary is cleared and the x axis goes back to scaling itself.
        lblBins->clear();
        Chart1->setAxisAutoScale(QwtPlot::xBottom);
    }
    Chart1->replot();
}

}  // namespace ergolux
