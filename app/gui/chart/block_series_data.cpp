#include "gui/chart/block_series_data.h"

#include <algorithm>
#include <cmath>

namespace ergolux {

TBlockSeriesData::TBlockSeriesData(const TChartSeriesData& source, Kind kind, std::size_t n)
    : source_(source), kind_(kind), n_(std::max<std::size_t>(n, 1)), sourceGeneration_(source.Generation()) {
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    Refresh();
}

double TBlockSeriesData::BlockValue(Kind kind, const double* values, std::size_t n) {
    if (n == 0) return 0.0;
    // Sums shifted by the first value keep the deviation sound for values whose spread is small
    // against their size (energies of a stable laser).
    const double shift = values[0];
    double sum = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = values[i] - shift;
        sum += d;
        squares += d * d;
    }
    const double count = static_cast<double>(n);
    const double mean = shift + sum / count;
    if (kind == Kind::Mean) return mean;
    const double variance = n > 1 ? (squares - sum * sum / count) / (count - 1.0) : 0.0;
    const double deviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
    return (mean != 0.0 ? deviation / mean : deviation) * 100.0;
}

size_t TBlockSeriesData::size() const {
    // The source may have been emptied since the last Refresh.
    return std::min(values_.size(), source_.size() / n_);
}

double TBlockSeriesData::XAt(std::size_t i) const {
    return (source_.XAt(i * n_) + source_.XAt(i * n_ + n_ - 1)) / 2.0;
}

TChartSeriesData::Change TBlockSeriesData::Refresh() {
    Change change = Change::None;
    if (source_.Generation() != sourceGeneration_ || source_.size() / n_ < values_.size()) {
        sourceGeneration_ = source_.Generation();
        values_.clear();
        d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
        ++generation_;
        change = Change::Reset;
    }
    const std::size_t blocks = source_.size() / n_;
    if (blocks == values_.size()) return change;
    std::vector<double> buffer(n_);
    for (std::size_t b = values_.size(); b < blocks; ++b) {
        source_.YValues(b * n_, n_, buffer.data());
        const double v = BlockValue(kind_, buffer.data(), n_);
        if (values_.empty()) {
            lowY_ = highY_ = v;
        } else {
            lowY_ = std::min(lowY_, v);
            highY_ = std::max(highY_, v);
        }
        values_.push_back(v);
    }
    d_boundingRect = QRectF(QPointF(std::min(XAt(0), XAt(blocks - 1)), lowY_),
                            QPointF(std::max(XAt(0), XAt(blocks - 1)), highY_));
    return change == Change::Reset ? Change::Reset : Change::Appended;
}

}  // namespace ergolux
