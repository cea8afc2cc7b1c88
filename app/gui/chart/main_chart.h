#pragma once
// The chart area of the main window (pnlChart): the chart tool bar above the chart fChart.
//
// It draws the main measurement's energies in red over the pulse number. This is the frame the
// chart is built in: comparison series, averages, the standard-deviation curve, cursors, zoom and
// the time-based mode go into RebuildChart and RefreshHauptMessung.
//
// Main thread only; the series read the measurements' arrays when they are drawn.

#include <QWidget>

class QToolBar;
class QwtPlotCurve;

namespace ergolux {

class TErgoluxModel;
class TErgoluxPlot;
class TEnergy;

class TMainChart : public QWidget {
    Q_OBJECT
public:
    explicit TMainChart(QWidget* parent = nullptr);
    ~TMainChart() override;

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // Puts the chart's tool bar above the chart.
    void SetToolBar(QToolBar* toolBar);

    // Builds every series anew from the model's measurements.
    void RebuildChart();
    // Shows the pulses the main measurement received since the last drawing.
    void RefreshHauptMessung();
    // Removes every series' values (the compact mode shows no chart).
    void ClearSeries();
    // Both axes scale to the data again.
    void SetAutoScale();

    TErgoluxPlot* fChart = nullptr;
    QToolBar* fToolBarMessung = nullptr;

Q_SIGNALS:
    // An axis was clicked: the view options are wanted.
    void AxisClicked(int axis);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TErgoluxModel* model_ = nullptr;
    QwtPlotCurve* fEnergySeries = nullptr;
};

}  // namespace ergolux
