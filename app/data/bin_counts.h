#pragma once
// Counting values into histogram bins of equal width: the one counting rule of the measurement's
// own histogram and of every bin rule the window and the command-line tool offer.

#include <span>
#include <vector>

namespace ergolux {

// Counts `values` into `bins` bins of `width` from `start`: bin k holds start + k*width <= v <
// start + (k+1)*width; values below the first edge go to bin 0, values from the last edge on to
// the last bin. With width 0 every value is in bin 0. No bins: an empty result.
std::vector<double> CountIntoBins(std::span<const float> values, double start, double width, int bins);

}  // namespace ergolux
