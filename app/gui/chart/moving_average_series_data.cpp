/*
 * Computes a moving average of n points over another chart series: output i is the mean of source
 * values [i, i + n). Refresh takes the source's new points (at most slice of them per call when
 * slice is not zero), keeps running sums at every Step-th point, and feeds the new outputs into a
 * min/max envelope and the bounding rectangle. A new source generation, or a source that shrank,
 * starts everything again. Outputs are never stored but computed from the source when read, so
 * YRange takes whole blocks from the envelope and recomputes only the partial ones.
 */
#include "gui/chart/moving_average_series_data.h"

#include <algorithm>

namespace ergolux {

namespace {
// Outputs computed from one freshly summed window before sliding on (keeps rounding from piling up).
constexpr std::size_t kChunk = 4096;
}  // namespace

TMovingAverageSeriesData::TMovingAverageSeriesData(const TChartSeriesData& source, std::size_t n, std::size_t slice)
    : source_(source), n_(std::max<std::size_t>(n, 1)), slice_(slice), sourceGeneration_(source.Generation()) {
    d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
    // sums_[k] holds the sum of the first k * Step source values; entry 0 is the empty prefix.
    sums_.push_back(0.0);
    Refresh();
}

size_t TMovingAverageSeriesData::size() const {
    const std::size_t points = std::min(taken_, source_.size());
    // With n = 100 and 250 points taken there are 151 outputs, capped by the envelope's count so
    // that only outputs already entered in the envelope are shown.
    return points >= n_ ? std::min(points - n_ + 1, envelope_.Count()) : 0;
}

double TMovingAverageSeriesData::prefix(std::size_t i) const {
    // The sum of the first i values is sums_[i / Step] plus at most Step - 1 values read from the
    // source; Refresh keeps sums_ long enough for any i up to taken_.
    const std::size_t k = i / Step;
    double buffer[Step];
    const std::size_t rest = i - k * Step;
    source_.YValues(k * Step, rest, buffer);
    double s = sums_[k];
    for (std::size_t j = 0; j < rest; ++j) s += buffer[j];
    return s;
}

double TMovingAverageSeriesData::YAt(std::size_t i) const {
    double out = 0.0;
    YValues(i, 1, &out);
    return out;
}

void TMovingAverageSeriesData::YValues(std::size_t from, std::size_t count, double* out) const {
    const double n = static_cast<double>(n_);
    std::vector<double> entering(std::min(count, kChunk)), leaving(entering.size());
    for (std::size_t done = 0; done < count;) {
        const std::size_t len = std::min(count - done, kChunk);
        const std::size_t i = from + done;
        // The window's sum at i: short windows summed directly, long ones from the running sums.
        double sum = 0.0;
        if (n_ <= 2 * Step) {
            std::vector<double> window(n_);
            source_.YValues(i, n_, window.data());
            for (double v : window) sum += v;
        } else {
            sum = prefix(i + n_) - prefix(i);
        }
        out[done] = sum / n;
        if (len > 1) {
            // Each further output adds the value entering at i + n_ + k - 1 and drops the one
            // leaving at i + k - 1, so a chunk reads the source twice instead of n_ times per
            // output.
            source_.YValues(i, len - 1, leaving.data());
            source_.YValues(i + n_, len - 1, entering.data());
            for (std::size_t k = 1; k < len; ++k) {
                sum += entering[k - 1] - leaving[k - 1];
                out[done + k] = sum / n;
            }
        }
        done += len;
    }
}

void TMovingAverageSeriesData::YRange(std::size_t from, std::size_t to, double& low, double& high) const {
    const auto [lo, hi] = envelope_.Range(from, to, [this](std::size_t a, std::size_t b) {
        std::vector<double> values(b - a);
        YValues(a, b - a, values.data());
        return MinMaxOf(values.data(), values.size());
    });
    low = lo;
    high = hi;
}

TChartSeriesData::Change TMovingAverageSeriesData::Refresh() {
    Change change = Change::None;
    std::size_t points = source_.size();
    // Either case means the source was emptied or rebuilt, so every kept sum and extreme refers to
    // values that are gone.
    if (source_.Generation() != sourceGeneration_ || points < taken_) {
        sourceGeneration_ = source_.Generation();
        taken_ = 0;
        sums_.assign(1, 0.0);
        envelope_.Clear();
        d_boundingRect = QRectF(0.0, 0.0, -1.0, -1.0);
        ++generation_;
        change = Change::Reset;
    }
    if (points == taken_) return change;
    if (slice_ > 0) points = std::min(points, taken_ + slice_);

    // Running sums at every Step-th point, continued from the last one kept.
    std::size_t next = sums_.size() * Step;  // the next point whose sum is kept
    if (next <= points) {
        std::vector<double> values(Step);
        for (; next <= points; next += Step) {
            source_.YValues(next - Step, Step, values.data());
            double s = sums_.back();
            for (double v : values) s += v;
            sums_.push_back(s);
        }
    }
    taken_ = points;

    // A window needs n_ points, so 250 points with n_ = 100 give outputs 0 to 150.
    const std::size_t outputs = points >= n_ ? points - n_ + 1 : 0;
    const std::size_t before = envelope_.Count();
    if (outputs > before) {
        std::vector<double> values(std::min(outputs - before, kChunk));
        for (std::size_t i = before; i < outputs;) {
            const std::size_t len = std::min(outputs - i, values.size());
            YValues(i, len, values.data());
            envelope_.Append(values.data(), len);
            const auto [lo, hi] = MinMaxOf(values.data(), len);
            // The first output starts the range instead of widening the old one.
            lowY_ = i == 0 ? lo : std::min(lowY_, lo);
            highY_ = i == 0 ? hi : std::max(highY_, hi);
            i += len;
        }
        d_boundingRect = QRectF(QPointF(std::min(XAt(0), XAt(outputs - 1)), lowY_),
                                QPointF(std::max(XAt(0), XAt(outputs - 1)), highY_));
    }
    return change == Change::Reset ? Change::Reset : Change::Appended;
}

}  // namespace ergolux
