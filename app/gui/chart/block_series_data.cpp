/*
 * Computes a block series from its source. Refresh first drops everything when the source's
 * generation moved or the source shrank below the blocks already kept. It then reduces each newly
 * completed block of n_ source values to one value with BlockValue, appending it to values_, to
 * the running sums and to the min/max envelope. The accessors answer from those kept arrays, but x
 * values are read from the source on each call, so the source must be refreshed before this
 * series.
 */
#include "gui/chart/block_series_data.h"

#include <algorithm>
#include <cmath>

namespace ergolux {

// n is raised to at least 1 so the divisions by n_ never divide by zero. The source's current
// generation is recorded so the first Refresh does not take it for a reset.
TBlockSeriesData::TBlockSeriesData(const TChartSeriesData& source, Kind kind, std::size_t n, std::size_t slice)
    : source_(source),
      kind_(kind),
      n_(std::max<std::size_t>(n, 1)),
      slice_(slice),
      sourceGeneration_(source.Generation()) {
    // A negative size marks the rectangle as empty until Refresh finds a complete block.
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
    // Worked example, values 10 and 12: shift 10, sum 2, squares 4, mean 11, variance (4 - 4/2)/1
    // = 2, deviation about 1.414, result about 12.86 per cent.
    const double variance = n > 1 ? (squares - sum * sum / count) / (count - 1.0) : 0.0;
    // Rounding can leave the variance slightly negative, and sqrt must not see that.
    const double deviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
    return (mean != 0.0 ? deviation / mean : deviation) * 100.0;
}

size_t TBlockSeriesData::size() const {
    // The source may have been emptied since the last Refresh.
    return std::min(values_.size(), source_.size() / n_);
}

double TBlockSeriesData::XAt(std::size_t i) const {
    // The centre of block i's first and last source point; with n_ = 4, block 2 uses source points
    // 8 and 11.
    return (source_.XAt(i * n_) + source_.XAt(i * n_ + n_ - 1)) / 2.0;
}

void TBlockSeriesData::YValues(std::size_t from, std::size_t n, double* out) const {
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(from), n, out);
}

void TBlockSeriesData::YRange(std::size_t from, std::size_t to, double& low, double& high) const {
    const double* v = values_.data();
    const auto [lo, hi] = envelope_.Range(from, to, [v](std::size_t a, std::size_t b) { return MinMaxOf(v + a, b - a); });
    low = lo;
    high = hi;
}

// True only while a slice keeps Refresh from taking every complete block.
bool TBlockSeriesData::Pending() const { return source_.size() / n_ > values_.size(); }

TChartSeriesData::Change TBlockSeriesData::Refresh() {
    Change change = Change::None;
    // A source that holds fewer complete blocks than are kept has shrunk, which counts as a reset
    // even at the same generation. Raising generation_ makes series derived from this one start
    // again too.
    if (source_.Generation() != sourceGeneration_ || source_.size() / n_ < values_.size()) {
        sourceGeneration_ = source_.Generation();
        values_.clear();
        envelope_.Clear();
        // The leading 0 is what YSum's sums_[to] - sums_[from] needs.
        sums_.assign(1, 0.0);
        d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
        ++generation_;
        change = Change::Reset;
    }
    const std::size_t complete = source_.size() / n_;
    const std::size_t before = values_.size();
    // A slice takes whole blocks, at least one.
    const std::size_t blocks =
        slice_ == 0 ? complete : std::min(complete, before + std::max<std::size_t>(slice_ / n_, 1));
    if (blocks == before) return change;
    std::vector<double> buffer(n_);
    for (std::size_t b = before; b < blocks; ++b) {
        source_.YValues(b * n_, n_, buffer.data());
        values_.push_back(BlockValue(kind_, buffer.data(), n_));
        sums_.push_back(sums_.back() + values_.back());
    }
    envelope_.Append(values_.data() + before, blocks - before);
    const auto [lo, hi] = MinMaxOf(values_.data() + before, blocks - before);
    // The first batch sets the y limits and later batches only widen them.
    lowY_ = before == 0 ? lo : std::min(lowY_, lo);
    highY_ = before == 0 ? hi : std::max(highY_, hi);
    // Taking the min and max of the two end x values keeps the rectangle valid when the source's x
    // values descend.
    d_boundingRect = QRectF(QPointF(std::min(XAt(0), XAt(blocks - 1)), lowY_),
                            QPointF(std::max(XAt(0), XAt(blocks - 1)), highY_));
    return change == Change::Reset ? Change::Reset : Change::Appended;
}

}  // namespace ergolux
