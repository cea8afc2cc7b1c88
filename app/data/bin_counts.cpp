/*
 * Places each value by an arithmetic guess of its bin, then corrects the guess against the exact
 * edges, so rounding in the division never moves a value across an edge.
 */
#include "data/bin_counts.h"

#include <algorithm>
#include <cmath>

namespace ergolux {

std::vector<double> CountIntoBins(std::span<const float> values, double start, double width, int bins) {
    std::vector<double> counts(static_cast<std::size_t>(std::max(bins, 0)), 0.0);
    if (bins <= 0) return counts;
    const auto edge = [&](int k) { return start + k * width; };
    for (const double v : values) {
        int k = 0;
        // Values below edge 1, a NaN, or a width not above 0 all stay in bin 0.
        if (width > 0.0 && v >= edge(1)) {
            const double guess = std::floor((v - start) / width);
            k = guess >= bins - 1 ? bins - 1 : std::max(0, static_cast<int>(guess));
            // The division may land one bin off at an edge: the edges decide.
            while (k > 0 && v < edge(k)) --k;
            while (k < bins - 1 && v >= edge(k + 1)) ++k;
        }
        counts[static_cast<std::size_t>(k)] += 1.0;
    }
    return counts;
}

}  // namespace ergolux
