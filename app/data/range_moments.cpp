/*
 * Folds values into Lanes separate sums per pass, then into totals shifted by the first value, and
 * derives Mean and StdDev from those totals; the range functions clamp pulse bounds before any
 * summing.
 */
#include "data/range_moments.h"

#include <algorithm>
#include <cmath>

namespace ergolux {

TPulseRange StatisticRange(std::int32_t first, std::int32_t last, std::int32_t count) {
    if (last < first) std::swap(first, last);
    // A one-pulse range widens forward. For 12 pulses, 10..10 becomes 10..15 and is then clipped
    // to 10..12. At INT32_MAX the last bound stays where it is.
    if (last == first) last = first <= INT32_MAX - 5 ? first + 5 : INT32_MAX;
    // A widened range may reach past the last pulse: only recorded pulses count.
    return {std::max(first, 1), std::min(last, count)};
}

TPulseRange CursorStatisticRange(std::int32_t first, std::int32_t last, std::int32_t count) {
    // With no pulses the answer is {1, 0}, which is empty.
    if (count <= 0) return {1, 0};
    return StatisticRange(std::clamp(first, 1, count), std::clamp(last, 1, count), count);
}

template <typename T>
void TRangeMoments::add(const T* src, std::size_t n) {
    if (n == 0) return;
    constexpr std::size_t L = Lanes;
    // A new pass seeds each lane's extremes with the figures so far. The very first value becomes
    // the shift, so its lane sums start near zero.
    if (open_ == 0) {
        if (count_ == 0) shift_ = minimum_ = maximum_ = src[0];
        lanes_ = TLanes();
        std::fill(lanes_.minimum, lanes_.minimum + L, minimum_);
        std::fill(lanes_.maximum, lanes_.maximum + L, maximum_);
    }
    // The lanes in locals while the loop runs: kept in registers, not written back each value.
    const double shift = shift_;
    TLanes l = lanes_;
    double* sum = l.sum;
    double* sq = l.squares;
    double* lo = l.minimum;
    double* hi = l.maximum;
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        for (std::size_t j = 0; j < L; ++j) {
            const double x = src[i + j];
            const double d = x - shift;
            sum[j] += d;
            sq[j] += d * d;
            lo[j] = x < lo[j] ? x : lo[j];
            hi[j] = x > hi[j] ? x : hi[j];
        }
    }
    // Fewer than Lanes leftover values go into lane 0 alone. For n = 19 that is two rounds of 8
    // and three values in lane 0, which is why only the last slice may hold a count that is not a
    // multiple of Lanes.
    for (; i < n; ++i) {
        const double x = src[i];
        const double d = x - shift;
        sum[0] += d;
        sq[0] += d * d;
        lo[0] = x < lo[0] ? x : lo[0];
        hi[0] = x > hi[0] ? x : hi[0];
    }
    lanes_ = l;
    open_ += static_cast<std::int64_t>(n);
}

void TRangeMoments::EndSlices() {
    if (open_ == 0) return;
    double s = 0.0, q = 0.0;
    for (std::size_t j = 0; j < Lanes; ++j) {
        s += lanes_.sum[j];
        q += lanes_.squares[j];
        minimum_ = std::min(minimum_, lanes_.minimum[j]);
        maximum_ = std::max(maximum_, lanes_.maximum[j]);
    }
    sum_ += s;
    squares_ += q;
    count_ += open_;
    open_ = 0;
}

template void TRangeMoments::add<float>(const float*, std::size_t);
template void TRangeMoments::add<double>(const double*, std::size_t);

// For values 100, 101 and 102, the shift is 100 and the sum is 3, so the mean is 100 + 3 / 3 =
// 101.
double TRangeMoments::Mean() const {
    return count_ == 0 ? 0.0 : shift_ + sum_ / static_cast<double>(count_);
}

double TRangeMoments::StdDev() const {
    if (count_ < 2) return 0.0;
    const double n = static_cast<double>(count_);
    // In that example the squares add to 5, and 5 - 9 / 3 leaves 2; divided by 2 this gives 1. The
    // max keeps rounding from making the root negative.
    return std::sqrt(std::max(0.0, (squares_ - sum_ * sum_ / n) / (n - 1.0)));
}

}  // namespace ergolux
