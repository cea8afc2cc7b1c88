#pragma once
// The commands of the chart's tool bar: "Time-based", "Line", "Points", "Moving average",
// "Standard deviation", "Zoom in", "Zoom out", "MovingZoom" and "Histogram" (the cursor commands
// belong to TStatisticRange), and the chart options they and the settings make up.
//
// Main thread only; every command catches and logs its own failures.

#include <QObject>

#include "gui/chart/main_chart.h"

namespace ergolux {

class IMainWindowContext;
class TStabilityWindow;

class TChartCommands : public QObject {
    Q_OBJECT
public:
    explicit TChartCommands(IMainWindowContext& window);

    void Connect();

    // What the chart shows: the tool bar's toggles, the x axis' mode and the settings.
    TChartOptions Options() const;

    // Switches the x axis between pulse numbers and the time since the first pulse; the cursors
    // and a zoomed range keep standing at the same pulses.
    void ToggleTimePulseBased(bool timeBased);
    // The x axis shows the time since the first pulse (false: pulse numbers, as at every start).
    bool TimeBased() const { return timeBased_; }
    // "Line", "Points", "Moving average", "Standard deviation": the chart is built anew.
    void actAverageExecute();
    void ZoomIn();
    void ZoomOut();
    void actMovZoomExecute();
    // Shows the histogram window when it is hidden, hides it when it is shown.
    void actHistoExecute();
    // Shows the stability window when it is hidden (made at the first use), hides it when shown.
    void actStabilityExecute();
    TStabilityWindow* Stability() const { return stability_; }

    // The zoom commands' factors (per cent).
    static constexpr double ZoomInPercent = 110.0;
    static constexpr double ZoomOutPercent = 90.0;

private:
    IMainWindowContext& w_;
    TStabilityWindow* stability_ = nullptr;  // owned by the window
    bool timeBased_ = false;
};

}  // namespace ergolux
