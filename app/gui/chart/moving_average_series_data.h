#pragma once
// The simple moving average over the last N points of another series: one point per point of the
// source from the N-th on, at the x of the newest point of its window.
//
// The averages are not stored (they would cost as much memory as the energies): the series keeps
// the running sum of the source at every 256th point and computes an average from the nearest of
// them, and keeps the envelope of lowest and highest averages per 256 points for drawing per pixel
// column. Refresh extends both from the source's new points only; a series built with a slice
// takes at most that many source points per Refresh (Pending says that more are to come).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/chart/chart_series_data.h"
#include "gui/chart/min_max_envelope.h"

namespace ergolux {

class TMovingAverageSeriesData final : public TChartSeriesData {
public:
    // source outlives the series (both belong to the chart); n >= 1; slice: source points per
    // Refresh at most (0: all of them).
    TMovingAverageSeriesData(const TChartSeriesData& source, std::size_t n, std::size_t slice = 0);

    std::size_t Window() const { return n_; }
    size_t size() const override;
    double XAt(std::size_t i) const override { return source_.XAt(i + n_ - 1); }
    double YAt(std::size_t i) const override;
    void YValues(std::size_t from, std::size_t n, double* out) const override;
    void YRange(std::size_t from, std::size_t to, double& low, double& high) const override;
    bool Ascending() const override { return source_.Ascending(); }
    Change Refresh() override;
    bool Pending() const override { return taken_ < source_.size(); }

private:
    static constexpr std::size_t Step = 256;
    // Sum of the source's y over [0, i).
    double prefix(std::size_t i) const;

    const TChartSeriesData& source_;
    const std::size_t n_;
    const std::size_t slice_;
    std::uint64_t sourceGeneration_;
    std::size_t taken_ = 0;       // source points taken
    std::vector<double> sums_;    // sums_[k]: sum of the source's y over [0, k * Step)
    TMinMaxEnvelope<double> envelope_;
    double lowY_ = 0.0, highY_ = 0.0;
};

}  // namespace ergolux
