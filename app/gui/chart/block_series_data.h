#pragma once
// A series with one point per complete block of N consecutive points of another series: the
// block's mean (the block average curve) or its relative sample standard deviation in per cent
// (the standard-deviation curve). Each point stands at the centre between the x of the block's
// first and last point; an incomplete last block gives no point yet.
//
// Refresh computes the blocks completed since the last call from the source's new points only
// (the source is refreshed first); when the source starts again, so does this series. The block
// values are kept (one number per block), with the envelope of their lowest and highest values
// per 256 blocks, so that the series is drawn per pixel column as the source is; their x values
// are read from the source.
//
// A series built with a slice computes at most that many source points per Refresh: a long
// measurement's blocks then come in over several calls (Pending says that more are to come),
// each short enough to keep the window answering.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/chart/chart_series_data.h"
#include "gui/chart/min_max_envelope.h"

namespace ergolux {

class TBlockSeriesData final : public TChartSeriesData {
public:
    enum class Kind { Mean, RelativeStdDev };

    // source outlives the series (both belong to the chart); n >= 1 (RelativeStdDev: >= 2);
    // slice: source points per Refresh at most (0: all of them).
    TBlockSeriesData(const TChartSeriesData& source, Kind kind, std::size_t n, std::size_t slice = 0);

    // The value of one block of values: their mean, or their sample standard deviation divided
    // by their mean, in per cent (divided by 1 when the mean is 0; a deviation of 0 for one value).
    static double BlockValue(Kind kind, const double* values, std::size_t n);

    std::size_t BlockLength() const { return n_; }
    size_t size() const override;
    double XAt(std::size_t i) const override;
    double YAt(std::size_t i) const override { return values_[i]; }
    void YValues(std::size_t from, std::size_t n, double* out) const override;
    void YRange(std::size_t from, std::size_t to, double& low, double& high) const override;
    double YSum(std::size_t from, std::size_t to) const override { return sums_[to] - sums_[from]; }
    bool Ascending() const override { return source_.Ascending(); }
    Change Refresh() override;
    bool Pending() const override;

private:
    const TChartSeriesData& source_;
    const Kind kind_;
    const std::size_t n_;
    const std::size_t slice_;
    std::uint64_t sourceGeneration_;
    std::vector<double> values_;
    TMinMaxEnvelope<double> envelope_;  // of values_
    std::vector<double> sums_{0.0};     // sums_[k]: sum of values_[0, k)
    double lowY_ = 0.0, highY_ = 0.0;
};

}  // namespace ergolux
