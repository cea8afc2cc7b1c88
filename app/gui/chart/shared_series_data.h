#pragma once
// A chart series that a curve owns and that reads another series the chart keeps: a curve deletes
// the series it is given, but the series of a long measurement (its envelopes, block values and
// running sums) cost a pass over every pulse to build, so the chart keeps them from one rebuild
// to the next and hands each new curve one of these in front of them.
//
// Main thread only, like the series it reads.

#include <memory>

#include "gui/chart/chart_series_data.h"

namespace ergolux {

class TSharedSeriesData final : public TChartSeriesData {
public:
    explicit TSharedSeriesData(std::shared_ptr<TChartSeriesData> series) : series_(std::move(series)) {}

    const TChartSeriesData& Series() const { return *series_; }

    size_t size() const override { return series_->size(); }
    QRectF boundingRect() const override { return series_->boundingRect(); }
    double XAt(std::size_t i) const override { return series_->XAt(i); }
    double YAt(std::size_t i) const override { return series_->YAt(i); }
    void YValues(std::size_t from, std::size_t n, double* out) const override { series_->YValues(from, n, out); }
    void YRange(std::size_t from, std::size_t to, double& low, double& high) const override {
        series_->YRange(from, to, low, high);
    }
    double YSum(std::size_t from, std::size_t to) const override { return series_->YSum(from, to); }
    bool Ascending() const override { return series_->Ascending(); }
    Change Refresh() override { return series_->Refresh(); }
    bool Pending() const override { return series_->Pending(); }

private:
    std::shared_ptr<TChartSeriesData> series_;
};

}  // namespace ergolux
