#pragma once
// The chart of one measurement drawn without a window, for the command-line tool: the main
// series in red over pulse numbers or over the time since the first pulse, and the statistic
// range marked by the two cursors.
//
//   TMeasurementChart chart(measurement, {.timeBased = true, .first = 10, .last = 500});
//   chart.Plot().resize(1024, 768);
//
// Reads the measurement's arrays while it is drawn: the measurement must outlive the chart and
// must not grow meanwhile.

#include <cstdint>
#include <memory>

class QwtPlotCurve;
class QwtPlotMarker;

namespace ergolux {

class TEnergy;
class TErgoluxPlot;

class TMeasurementChart {
public:
    struct Options {
        bool timeBased = false;
        // The cursors' pulse numbers (1-based); 0 takes the measurement's stored cursor
        // positions, and 1 and 100 where none was ever stored.
        std::int32_t first = 0;
        std::int32_t last = 0;
    };

    TMeasurementChart(const TEnergy& measurement, Options options);
    ~TMeasurementChart();

    TErgoluxPlot& Plot() { return *plot_; }
    // The cursors' pulse numbers as drawn.
    std::int32_t First() const { return first_; }
    std::int32_t Last() const { return last_; }

private:
    std::unique_ptr<TErgoluxPlot> plot_;
    std::int32_t first_ = 0;
    std::int32_t last_ = 0;
};

}  // namespace ergolux
