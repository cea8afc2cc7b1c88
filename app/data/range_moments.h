#pragma once
// The figures every statistic of a pulse range starts from: count, smallest and largest value,
// mean and sample standard deviation. The measurement's own statistics, the statistic panel that
// follows the newest pulse and the tools all take them from here, so that one range gives the
// same numbers everywhere.
//
// The sums are extendable: Add may be called again with the values that follow, and only those
// are read (the statistic panel adds the pulses that arrived since its last refresh). The sums are
// of the values minus the first value ever added, which keeps the deviation sound for energies
// whose spread is small against their size.
//
// A long range can also be read in slices with AddSlice and closed with EndSlices, which gives
// bit for bit the figures of one Add of all the values, as long as every slice but the last holds
// a multiple of Lanes values (the sums run in Lanes independent lanes, and one Add folds them only
// at its end). The statistic panel reads a long range so, between the window's other work.
//
// The rule for the range itself is StatisticRange: the bounds are ordered, a one-pulse range is
// widened to six pulses, and the range is kept within the recorded pulses.

#include <cstddef>
#include <cstdint>

namespace ergolux {

// Pulses first..last (1-based, both included); empty when first > last.
struct TPulseRange {
    std::int32_t first = 0;
    std::int32_t last = 0;
    bool Empty() const { return first > last; }
    std::size_t Size() const { return Empty() ? 0 : static_cast<std::size_t>(last - first + 1); }
};

// The statistic range of pulses first..last of a series of count pulses: the bounds are swapped
// when reversed, a one-pulse range becomes six pulses (without overflowing), and the result is
// kept within 1..count (possibly empty).
TPulseRange StatisticRange(std::int32_t first, std::int32_t last, std::int32_t count);
// The same after the bounds were first clamped to 1..count, as a cursor range is taken (a
// cursor beyond the last pulse stands on it).
TPulseRange CursorStatisticRange(std::int32_t first, std::int32_t last, std::int32_t count);

class TRangeMoments {
public:
    // The number of independent sums a pass keeps.
    static constexpr std::size_t Lanes = 8;

    // Forgets every value.
    void Reset() { *this = TRangeMoments(); }
    // Takes n more values, in one pass with independent lanes (so that the sums need not wait
    // on each other and the compiler can vectorise).
    void Add(const float* values, std::size_t n) {
        AddSlice(values, n);
        EndSlices();
    }
    void Add(const double* values, std::size_t n) {
        AddSlice(values, n);
        EndSlices();
    }
    // Takes n more values into the open pass (opening one if need be); the figures below leave
    // them out until EndSlices.
    void AddSlice(const float* values, std::size_t n) { add(values, n); }
    void AddSlice(const double* values, std::size_t n) { add(values, n); }
    // Closes the open pass: its values join the figures. Nothing happens without one.
    void EndSlices();

    std::int64_t Count() const { return count_; }
    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }
    double Mean() const;
    // Sample standard deviation (n - 1); 0 for fewer than two values.
    double StdDev() const;
    // StdDev / Mean * 100: not a number (or infinite) when the mean is 0.
    double RelStdDev() const { return StdDev() / Mean() * 100.0; }

private:
    template <typename T>
    void add(const T* values, std::size_t n);

    // The sums of the open pass, lane by lane.
    struct TLanes {
        double sum[Lanes] = {};
        double squares[Lanes] = {};
        double minimum[Lanes] = {};
        double maximum[Lanes] = {};
    };

    std::int64_t count_ = 0;
    std::int64_t open_ = 0;  // values in the open pass (0: none open)
    TLanes lanes_;
    double shift_ = 0.0;  // the first value added
    double sum_ = 0.0;    // of values - shift_
    double squares_ = 0.0;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
};

}  // namespace ergolux
