#pragma once
// A measurement's energies as a chart series, read from the measurement's own arrays whenever the
// chart draws: over the pulse number, or over the time since the first pulse (in days). Nothing
// of the series is copied; the array pointers and the count are read anew at every access, so
// that arrays that moved (they grow), were cleared or were emptied by a memory-shortage save are
// never read through an old pointer.
//
// Refresh follows the measurement as it grows, at the cost of the new pulses only: the bounding
// rectangle and the envelope of lowest and highest energies (for drawing per pixel column) are
// extended. A measurement that was emptied (fewer pulses than before, or another first time
// stamp) starts the series again. The envelope depends on the energies only: the series of the
// other x mode of the same measurement can share it (a switch of the x axis then reads no pulse).
//
// The measurement must outlive the series (the chart drops its series before measurements are
// freed). Main thread only: it is the thread that appends, so it reads without the data lock.

#include <cstddef>
#include <memory>

#include "gui/chart/chart_series_data.h"
#include "gui/chart/min_max_envelope.h"

namespace ergolux {

class TEnergy;

class TMeasurementSeriesData final : public TChartSeriesData {
public:
    TMeasurementSeriesData(const TEnergy& measurement, bool timeBased);
    // The same measurement in the given x mode, sharing other's envelope.
    TMeasurementSeriesData(const TMeasurementSeriesData& other, bool timeBased);

    const TEnergy& Measurement() const { return m_; }
    bool TimeBased() const { return timeBased_; }

    size_t size() const override;
    double XAt(std::size_t i) const override;
    double YAt(std::size_t i) const override;
    void YValues(std::size_t from, std::size_t n, double* out) const override;
    void YRange(std::size_t from, std::size_t to, double& low, double& high) const override;
    bool Ascending() const override { return ascending_; }
    Change Refresh() override;

    // Bytes the series holds besides the measurement (the envelope).
    std::size_t Bytes() const { return envelope_->values.Bytes(); }

private:
    void restart();

    const TEnergy& m_;
    const bool timeBased_;
    std::size_t taken_ = 0;    // pulses taken by the last Refresh
    double firstTime_ = 0.0;   // the first pulse's time stamp then
    bool ascending_ = true;    // x never falls over the pulses taken
    double lowX_ = 0.0, highX_ = 0.0;
    double lowY_ = 0.0, highY_ = 0.0;
    // The envelope of the energies [0, Count) of the measurement whose first time stamp it notes.
    struct Envelope {
        TMinMaxEnvelope<float> values;
        double firstTime = 0.0;
    };
    std::shared_ptr<Envelope> envelope_;
};

}  // namespace ergolux
