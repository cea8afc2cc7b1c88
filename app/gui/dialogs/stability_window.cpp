/*
 * Computes the stability figures and the Allan chart for a pulse range of the model's main
 * measurement without blocking the main thread. RefreshStability records the wanted range and,
 * when nothing runs, start() makes a Job and runs a zero-interval timer. Each copySlice tick
 * copies up to kSlice energies and adds them to the drift sums. After the last slice a worker
 * thread runs TStabilityFigures::Calculate and posts finished() back to the main thread. job_,
 * busy_ and the wanted and shown ranges change only on the main thread; the worker reaches the Job
 * through its own shared_ptr and is stopped through the Job's atomic cancel flag.
 */
#include "gui/dialogs/stability_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPen>
#include <QTimer>
#include <QVBoxLayout>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "data/energy.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

// Pulses copied in one turn of the event loop: a few milliseconds.
constexpr std::size_t kSlice = 1u << 20;

// Non-finite figures print as "-"; others use 'g' with the given significant digits, e.g.
// 0.0123456 with 4 digits gives "0.01235".
QString number(double v, int digits = 5) {
    return std::isfinite(v) ? QString::number(v, 'g', digits) : QStringLiteral("-");
}

}  // namespace

// first and last are 1-based pulse numbers, both included. energies grows slice by slice, and its
// size is how far the copy has got.
struct TStabilityWindow::Job {
    TEnergy* measurement = nullptr;
    double firstTime = 0.0;  // the measurement's first time stamp: tells it from a new one
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::vector<float> energies;
    TDriftSums drift;
    TStabilityFigures figures;
    std::atomic<bool> cancel{false};
};

TStabilityWindow::TStabilityWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("StabilityWindow"));
    setWindowTitle(QStringLiteral("Stability"));
    resize(640, 400);
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    lblRange = new QLabel(this);
    lblRange->setObjectName(QStringLiteral("lblRange"));
    lblFigures = new QLabel(this);
    lblFigures->setObjectName(QStringLiteral("lblFigures"));
    lblFigures->setTextFormat(Qt::RichText);
    lblFigures->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(lblRange);
    left->addWidget(lblFigures);
    left->addStretch(1);
    layout->addLayout(left);

    AllanChart = new QwtPlot(this);
    AllanChart->setObjectName(QStringLiteral("AllanChart"));
    AllanChart->setTitle(QStringLiteral("Allan deviation"));
    AllanChart->setCanvasBackground(Qt::white);
    AllanChart->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Averaged pulses \u03c4"));
    AllanChart->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Relative deviation [%]"));
    AllanChart->setAxisScaleEngine(QwtPlot::xBottom, new QwtLogScaleEngine);
    AllanChart->setAxisScaleEngine(QwtPlot::yLeft, new QwtLogScaleEngine);
    auto* grid = new QwtPlotGrid;
    grid->enableXMin(true);
    grid->enableYMin(true);
    grid->setMajorPen(QColor(0xA9, 0xA9, 0xA9), 0, Qt::DotLine);
    grid->setMinorPen(QColor(0xDD, 0xDD, 0xDD), 0, Qt::DotLine);
    grid->attach(AllanChart);
    WhiteNoiseSeries = new QwtPlotCurve(QStringLiteral("white noise (\u03c4^-1/2)"));
    WhiteNoiseSeries->setPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine);
    WhiteNoiseSeries->attach(AllanChart);
    AllanSeries = new QwtPlotCurve(QStringLiteral("Allan deviation"));
    AllanSeries->setPen(QColor(0x1f, 0x5f, 0xbf), 2);
    AllanSeries->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, QBrush(QColor(0x1f, 0x5f, 0xbf)), QPen(Qt::NoPen),
                                         QSize(6, 6)));
    AllanSeries->attach(AllanChart);
    layout->addWidget(AllanChart, 1);

    sliceTimer_ = new QTimer(this);
    sliceTimer_->setInterval(0);
    connect(sliceTimer_, &QTimer::timeout, this, &TStabilityWindow::copySlice);
    // Starts in the empty state, so the window reads "No statistic range" until the first refresh.
    showFigures(TStabilityFigures(), 0, 0);
}

TStabilityWindow::~TStabilityWindow() { stopWorker(); }

// Sets the flag before joining, so the join waits only until Calculate sees the cancel. The main
// thread blocks meanwhile.
void TStabilityWindow::stopWorker() {
    if (job_) job_->cancel = true;
    if (worker_.joinable()) worker_.join();
}

void TStabilityWindow::RefreshStability(std::int32_t first, std::int32_t last) {
    wantedFirst_ = first;
    wantedLast_ = last;
    // Covers 0/0 and inverted ranges: any running work is dropped and the display is cleared.
    if (first <= 0 || last < first) {
        stopWorker();
        sliceTimer_->stop();
        job_.reset();
        busy_ = false;
        showFigures(TStabilityFigures(), 0, 0);
        return;
    }
    // The same range is already shown and nothing is pending, so there is nothing to compute.
    if (first == shownFirst_ && last == shownLast_ && !busy_) return;
    // A running calculation is finished first (its end starts the one wanted now): given up at
    // every refresh, one of a long range would never end while the pulses keep arriving.
    if (busy_) return;
    start();
}

void TStabilityWindow::start() {
    TEnergy* m = model_ ? model_->MainMeasurement() : nullptr;
    // With too few pulses for the wanted range nothing is started; a later refresh tries again.
    if (!m || m->Count() < wantedLast_) {
        busy_ = false;
        job_.reset();
        sliceTimer_->stop();
        return;
    }
    busy_ = true;
    job_ = std::make_shared<Job>();
    job_->measurement = m;
    job_->firstTime = m->Times()[0];
    job_->first = wantedFirst_;
    job_->last = wantedLast_;
    try {
        // Reserves the whole range up front, e.g. pulses 1..3,000,000 need 3,000,000 floats. A
        // failed allocation is reported in the label instead of ending the program.
        job_->energies.reserve(static_cast<std::size_t>(wantedLast_ - wantedFirst_ + 1));
    } catch (const std::bad_alloc&) {
        lblRange->setText(QStringLiteral("Not enough memory for the figures of pulses %1..%2").arg(wantedFirst_).arg(wantedLast_));
        busy_ = false;
        job_.reset();
        return;
    }
    lblRange->setText(QStringLiteral("Computing pulses %1..%2 ...").arg(wantedFirst_).arg(wantedLast_));
    sliceTimer_->start();
}

void TStabilityWindow::copySlice() {
    const std::shared_ptr<Job> job = job_;
    TEnergy* m = model_ ? model_->MainMeasurement() : nullptr;
    // The same object can be cleared and refilled; a changed first time stamp reveals that, as
    // does a count below the job's last pulse.
    if (!job || m != job->measurement || m->Count() < job->last || m->Times()[0] != job->firstTime) {
        // The measurement went or was emptied: begin again with what there is now.
        sliceTimer_->stop();
        busy_ = false;
        job_.reset();
        if (m && m->Count() >= wantedLast_ && wantedFirst_ > 0) start();
        return;
    }
    // This is the thread that appends to the measurement: its arrays hold still while it reads.
    const std::size_t from = static_cast<std::size_t>(job->first - 1) + job->energies.size();
    const std::size_t end = static_cast<std::size_t>(job->last);
    const std::size_t n = std::min(kSlice, end - from);
    const float* e = m->Energies().data() + from;
    job->energies.insert(job->energies.end(), e, e + n);
    job->drift.Add(e, m->Times().data() + from, n);
    // More remains, so the running timer copies the next slice on the next turn of the event loop.
    if (from + n < end) return;
    sliceTimer_->stop();
    if (worker_.joinable()) worker_.join();  // a cancelled one ends within one averaging length
    // The lambda holds its own shared_ptr to the Job, so the Job outlives a later reset of job_.
    // The energies are handed to Calculate with std::move.
    worker_ = std::thread([this, job] {
        const bool ok = job->figures.Calculate(std::move(job->energies), job->drift, &job->cancel);
        // The window waits for this thread before it goes, so it is still there to be told.
        QMetaObject::invokeMethod(this, [this, job, ok] { finished(job, ok); }, Qt::QueuedConnection);
    });
}

void TStabilityWindow::finished(std::shared_ptr<Job> job, bool ok) {
    // A stale result leaves its thread unjoined here; stopWorker or the next copySlice joins it.
    if (job != job_) return;  // a calculation given up since
    // This worker has already posted its result, so the join only waits for the thread to return.
    if (worker_.joinable()) worker_.join();
    busy_ = false;
    job_.reset();
    // A cancelled or failed calculation keeps the previous figures on screen.
    if (ok) showFigures(job->figures, job->first, job->last);
    // Takes up the refresh that RefreshStability deferred while busy_ was set.
    if (job->first != wantedFirst_ || job->last != wantedLast_) start();
}

void TStabilityWindow::showFigures(const TStabilityFigures& f, std::int32_t first, std::int32_t last) {
    // The shown figures and range are kept for Figures, ShownFirst and ShownLast, and for the
    // no-change test in RefreshStability.
    shown_ = f;
    shownFirst_ = first;
    shownLast_ = last;
    if (first <= 0) {
        lblRange->setText(QStringLiteral("No statistic range"));
        lblFigures->clear();
        AllanSeries->setSamples(QVector<QPointF>());
        WhiteNoiseSeries->setSamples(QVector<QPointF>());
        AllanChart->replot();
        return;
    }
    lblRange->setText(QStringLiteral("Pulses %1..%2 (%3 shots)").arg(first).arg(last).arg(f.ValueCount));
    const auto row = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><td>%1</td><td align=right>&nbsp;&nbsp;%2</td></tr>").arg(name, value);
    };
    QString html = QStringLiteral("<table cellspacing=1>");
    html += row(QStringLiteral("Mean"), number(f.Mean) + QStringLiteral(" \u00b5J"));
    html += row(QStringLiteral("Deviation"), number(f.RelStdDev, 4) + QStringLiteral(" %"));
    html += row(QStringLiteral("Peak-to-peak"), number(f.PeakToPeak, 4) + QStringLiteral(" %"));
    html += row(QStringLiteral("Median"), number(f.Median) + QStringLiteral(" \u00b5J"));
    html += row(QStringLiteral("0.135 %"), number(f.Percentile0135) + QStringLiteral(" \u00b5J"));
    html += row(QStringLiteral("2.275 %"), number(f.Percentile2275) + QStringLiteral(" \u00b5J"));
    html += row(QStringLiteral("97.725 %"), number(f.Percentile97725) + QStringLiteral(" \u00b5J"));
    html += row(QStringLiteral("99.865 %"), number(f.Percentile99865) + QStringLiteral(" \u00b5J"));
    html += row(QStringLiteral("95.45 % within"), QStringLiteral("\u00b1") + number(f.Band9545, 4) + QStringLiteral(" %"));
    html += row(QStringLiteral("99.73 % within"), QStringLiteral("\u00b1") + number(f.Band9973, 4) + QStringLiteral(" %"));
    html += row(QStringLiteral("Drift"), number(f.DriftPerHour, 4) + QStringLiteral(" %/h"));
    html += row(QStringLiteral("Drift over range"), number(f.DriftChange, 4) + QStringLiteral(" %"));
    html += QStringLiteral("</table>");
    lblFigures->setText(html);

    // Log axes show no zero: a length whose averages agree exactly is left out.
    QVector<QPointF> allan, white;
    for (const TAllanPoint& p : f.Allan)
        if (p.deviation > 0.0) allan.append(QPointF(static_cast<double>(p.tau), p.deviation * 100.0));
    // The reference line starts at the first plotted point (tau0, y0) and falls as
    // y0*sqrt(tau0/tau). For example, 1 % at tau 1 gives 0.1 % at tau 100. It spans every tau,
    // including those left off the Allan curve.
    if (!allan.isEmpty())
        for (const TAllanPoint& p : f.Allan)
            white.append(QPointF(static_cast<double>(p.tau),
                                 allan.front().y() * std::sqrt(allan.front().x() / static_cast<double>(p.tau))));
    AllanSeries->setSamples(allan);
    WhiteNoiseSeries->setSamples(white);
    AllanChart->replot();
}

}  // namespace ergolux
