/*
 * Supplies default implementations that walk the points one at a time through YAt, which a derived
 * series may replace with faster ones. It also holds the bisection lookups that rely on ascending
 * x values.
 */
#include "gui/chart/chart_series_data.h"

#include <algorithm>
#include <cmath>

namespace ergolux {

void TChartSeriesData::YValues(std::size_t from, std::size_t n, double* out) const {
    for (std::size_t k = 0; k < n; ++k) out[k] = YAt(from + k);
}

void TChartSeriesData::YRange(std::size_t from, std::size_t to, double& low, double& high) const {
    // Reads YAt(from) without checking, which is why the range must hold at least one point.
    low = high = YAt(from);
    for (std::size_t i = from + 1; i < to; ++i) {
        const double y = YAt(i);
        low = y < low ? y : low;
        high = y > high ? y : high;
    }
}

double TChartSeriesData::YSum(std::size_t from, std::size_t to) const {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += YAt(i);
    return sum;
}

std::size_t TChartSeriesData::LowerBound(double x, std::size_t from, std::size_t to) const {
    while (from < to) {
        const std::size_t mid = from + (to - from) / 2;
        if (XAt(mid) < x)
            from = mid + 1;
        else
            to = mid;
    }
    return from;
}

std::size_t TChartSeriesData::Nearest(double x) const {
    const std::size_t n = size();
    if (n == 0) return n;
    const std::size_t i = LowerBound(x, 0, n);
    if (i == 0) return 0;
    if (i == n) return n - 1;
    // On a tie the lower index wins: with x 5 between XAt(i - 1) = 4 and XAt(i) = 6, the strict <
    // picks i - 1.
    return std::abs(XAt(i) - x) < std::abs(x - XAt(i - 1)) ? i : i - 1;
}

}  // namespace ergolux
