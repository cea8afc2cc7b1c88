#pragma once
// The lowest and highest value of every block of 256 consecutive values of a long series, kept up
// to date as the series grows. With it the lowest and highest value of any range of the series is
// found by reading at most two partial blocks of the series itself and one entry per whole block
// in between, so that a chart of a hundred million pulses is drawn by reading a few hundred
// thousand numbers instead of the whole series. It costs two numbers per 256 values (a fraction
// of a byte per pulse).
//
//   TMinMaxEnvelope<float> envelope;
//   envelope.Append(energies.data(), energies.size());          // as the series grows
//   auto [low, high] = envelope.Range(from, to, [&](std::size_t a, std::size_t b) {
//       return MinMaxOf(energies.data() + a, b - a);             // the values themselves
//   });

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace ergolux {

// Lowest and highest of n >= 1 values in one pass. Values that are not numbers are passed over
// (unless all of them are such).
template <typename T>
std::pair<T, T> MinMaxOf(const T* values, std::size_t n) {
    // Independent lanes let the compiler keep several comparisons in flight (and vectorise).
    constexpr std::size_t L = 8;
    T lo[L], hi[L];
    std::fill(lo, lo + L, values[0]);
    std::fill(hi, hi + L, values[0]);
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        for (std::size_t j = 0; j < L; ++j) {
            const T v = values[i + j];
            lo[j] = v < lo[j] ? v : lo[j];
            hi[j] = v > hi[j] ? v : hi[j];
        }
    }
    for (; i < n; ++i) {
        lo[0] = values[i] < lo[0] ? values[i] : lo[0];
        hi[0] = values[i] > hi[0] ? values[i] : hi[0];
    }
    T low = lo[0], high = hi[0];
    for (std::size_t j = 1; j < L; ++j) {
        low = lo[j] < low ? lo[j] : low;
        high = hi[j] > high ? hi[j] : high;
    }
    return {low, high};
}

template <typename T>
class TMinMaxEnvelope {
public:
    static constexpr std::size_t BlockSize = 256;

    // Forgets every value (the series was emptied).
    void Clear() {
        low_.clear();
        high_.clear();
        count_ = 0;
    }
    // How many values have been appended.
    std::size_t Count() const { return count_; }

    // The next n values of the series.
    void Append(const T* values, std::size_t n) {
        while (n > 0) {
            const std::size_t inBlock = count_ % BlockSize;
            const std::size_t take = std::min(n, BlockSize - inBlock);
            const auto [lo, hi] = MinMaxOf(values, take);
            if (inBlock == 0) {
                low_.push_back(lo);
                high_.push_back(hi);
            } else {
                low_.back() = std::min(low_.back(), lo);
                high_.back() = std::max(high_.back(), hi);
            }
            count_ += take;
            values += take;
            n -= take;
        }
    }

    // Lowest and highest value of [from, to) (from < to <= Count()). raw(a, b) gives them for
    // values [a, b) read from the series itself (a pair of T).
    template <typename Raw>
    std::pair<T, T> Range(std::size_t from, std::size_t to, Raw&& raw) const {
        const std::size_t firstWhole = (from + BlockSize - 1) / BlockSize;
        const std::size_t endWhole = to / BlockSize;  // blocks [firstWhole, endWhole) lie inside
        if (firstWhole >= endWhole) return raw(from, to);
        std::pair<T, T> r;
        bool any = false;
        auto merge = [&](std::pair<T, T> p) {
            if (!any) {
                r = p;
                any = true;
            } else {
                r.first = std::min(r.first, p.first);
                r.second = std::max(r.second, p.second);
            }
        };
        if (from < firstWhole * BlockSize) merge(raw(from, firstWhole * BlockSize));
        merge({*std::min_element(low_.begin() + static_cast<std::ptrdiff_t>(firstWhole),
                                 low_.begin() + static_cast<std::ptrdiff_t>(endWhole)),
               *std::max_element(high_.begin() + static_cast<std::ptrdiff_t>(firstWhole),
                                 high_.begin() + static_cast<std::ptrdiff_t>(endWhole))});
        if (endWhole * BlockSize < to) merge(raw(endWhole * BlockSize, to));
        return r;
    }

    // Bytes held.
    std::size_t Bytes() const { return (low_.capacity() + high_.capacity()) * sizeof(T); }

private:
    std::vector<T> low_;
    std::vector<T> high_;
    std::size_t count_ = 0;
};

}  // namespace ergolux
