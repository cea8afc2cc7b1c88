#pragma once
// A series with one point per complete block of N consecutive points of another series: the
// block's mean (the block average curve) or its relative sample standard deviation in per cent
// (the standard-deviation curve). Each point stands at the centre between the x of the block's
// first and last point; an incomplete last block gives no point yet.
//
// Refresh computes the blocks completed since the last call from the source's new points only
// (the source is refreshed first); when the source starts again, so does this series. The block
// values are kept (one number per block); their x values are read from the source.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gui/chart/chart_series_data.h"

namespace ergolux {

class TBlockSeriesData final : public TChartSeriesData {
public:
    enum class Kind { Mean, RelativeStdDev };

    // source outlives the series (both belong to the chart); n >= 1 (RelativeStdDev: >= 2).
    TBlockSeriesData(const TChartSeriesData& source, Kind kind, std::size_t n);

    // The value of one block of values: their mean, or their sample standard deviation divided
    // by their mean, in per cent (divided by 1 when the mean is 0; a deviation of 0 for one value).
    static double BlockValue(Kind kind, const double* values, std::size_t n);

    std::size_t BlockLength() const { return n_; }
    size_t size() const override;
    double XAt(std::size_t i) const override;
    double YAt(std::size_t i) const override { return values_[i]; }
    bool Ascending() const override { return source_.Ascending(); }
    Change Refresh() override;

private:
    const TChartSeriesData& source_;
    const Kind kind_;
    const std::size_t n_;
    std::uint64_t sourceGeneration_;
    std::vector<double> values_;
    double lowY_ = 0.0, highY_ = 0.0;
};

}  // namespace ergolux
