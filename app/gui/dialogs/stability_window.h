#pragma once
// The stability window ("Stability"): how stable the laser was over the statistic range: the
// stability figures (peak-to-peak, median, the sigma percentiles, the bands holding 95.45 and
// 99.73 % of the pulses, the drift) and the relative Allan deviation over the averaging length on
// log-log axes, with the fall of white noise (tau^-1/2) drawn from its first point for
// comparison. An always-on-top tool window beside the histogram, shown and hidden by its command;
// while shown it follows every refresh of the statistics (the cursors and the live data).
//
// The figures of a long range take seconds: the window copies the range's energies (and takes
// the drift's sums) in slices between the main thread's other work, so that the pulses may keep
// arriving, and computes the rest on a thread of its own. A refresh that comes meanwhile is
// taken when the running one ends (the running one is cancelled); what is shown meanwhile says
// which pulses it belongs to.

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "data/stability_figures.h"

class QLabel;
class QTimer;
class QwtPlot;
class QwtPlotCurve;

namespace ergolux {

class TEnergy;
class TErgoluxModel;

class TStabilityWindow : public QWidget {
    Q_OBJECT
public:
    explicit TStabilityWindow(QWidget* parent = nullptr);
    ~TStabilityWindow() override;

    // The model whose main measurement the window shows (not owned).
    void SetModel(TErgoluxModel* model) { model_ = model; }

    // Computes the figures of pulses first..last of the main measurement (the statistic range, as
    // the statistics took it) and shows them when they are ready. 0/0 shows nothing.
    void RefreshStability(std::int32_t first, std::int32_t last);

    // Whether a calculation is running or waiting (for tests).
    bool Busy() const { return busy_; }
    // The figures shown and their range (for tests).
    const TStabilityFigures& Figures() const { return shown_; }
    std::int32_t ShownFirst() const { return shownFirst_; }
    std::int32_t ShownLast() const { return shownLast_; }

    QLabel* lblRange = nullptr;
    QLabel* lblFigures = nullptr;
    QwtPlot* AllanChart = nullptr;
    QwtPlotCurve* AllanSeries = nullptr;
    QwtPlotCurve* WhiteNoiseSeries = nullptr;

private:
    struct Job;
    void start();
    void copySlice();
    void finished(std::shared_ptr<Job> job, bool ok);
    void showFigures(const TStabilityFigures& figures, std::int32_t first, std::int32_t last);
    void stopWorker();

    TErgoluxModel* model_ = nullptr;
    QTimer* sliceTimer_ = nullptr;
    std::shared_ptr<Job> job_;        // being copied or computed
    std::int32_t wantedFirst_ = 0;    // the range the window should show
    std::int32_t wantedLast_ = 0;
    bool busy_ = false;
    std::thread worker_;
    TStabilityFigures shown_;
    std::int32_t shownFirst_ = 0;
    std::int32_t shownLast_ = 0;
};

}  // namespace ergolux
