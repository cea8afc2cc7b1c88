/*
 * Checks that PulseArray, filled by asking appendSpace for room, writing into it and then calling
 * commit, keeps every element in order and in one block however it grows. It also checks that room
 * reserved but not committed is left out of size() and handed out again, and that a move passes
 * the buffer pointer over and leaves the source empty but still usable. In builds with
 * AddressSanitizer it checks that reads past size() are reported. AppendInBatches drives these
 * tests and returns the values the array must then hold.
 */
#include "data/pulse_array.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>
#include <vector>

using ergolux::PulseArray;

namespace {

// Appends values 0, 1, 2, ... in batches of the given sizes, as a recording or a load does.
std::vector<double> AppendInBatches(PulseArray<double>& array, const std::vector<std::size_t>& batches) {
    std::vector<double> expected;
    for (const std::size_t n : batches) {
        // The pointer from appendSpace is written before commit(n), and only commit makes the n
        // values count in size().
        double* out = array.appendSpace(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(expected.size() + i);
        array.commit(n);
        expected.resize(expected.size() + n);
        // After the resize, expected.size() - n is the index of the first new slot, so iota
        // repeats what the loop above wrote: batches {3, 2} give 0, 1, 2 and then 3, 4.
        std::iota(expected.end() - static_cast<std::ptrdiff_t>(n), expected.end(), expected.size() - n);
    }
    return expected;
}

TEST(PulseArray, GrowingKeepsEveryElementWhereverTheMappingMoves) {
    struct Case {
        const char* what;
        std::vector<std::size_t> batches;
    };
    // Batch sizes just below and just above powers of two, single appends and one very large first
    // batch reach growth from different starting fills.
    const Case cases[] = {
        {"one at a time past several pages", std::vector<std::size_t>(5000, 1)},
        {"batches that straddle page ends", {1, 511, 513, 4095, 4097, 70000}},
        {"one large batch into an empty array", {3'000'000}},
    };
    for (const Case& c : cases) {
        PulseArray<double> array;
        const std::vector<double> expected = AppendInBatches(array, c.batches);
        ASSERT_EQ(array.size(), expected.size()) << c.what;
        EXPECT_GE(array.capacity(), array.size()) << c.what;
        // data() is read as one contiguous run, so after each growth all earlier elements must
        // have been carried into the new block.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), array.data())) << c.what;
        EXPECT_EQ(array.back(), expected.back()) << c.what;
    }
}

TEST(PulseArray, SpaceLeftUnwrittenByAPartialCommitIsNotPartOfTheArray) {
    PulseArray<float> array;
    float* out = array.appendSpace(10);
    out[0] = 1.5f;
    out[1] = 2.5f;
    // Eight of the ten reserved slots stay uncommitted, so size() is 2 and the next appendSpace
    // starts right after the second element.
    array.commit(2);
    EXPECT_EQ(array.size(), 2u);
    out = array.appendSpace(1);
    EXPECT_EQ(out, array.data() + 2);
    out[0] = 3.5f;
    array.commit(1);
    EXPECT_EQ(array.back(), 3.5f);
}

TEST(PulseArray, SwapAndMoveHandOverTheMapping) {
    PulseArray<double> a;
    const std::vector<double> expected = AppendInBatches(a, {100});
    // The pointer is saved before the move so that the test can check that b takes over the same
    // block rather than a copy.
    const double* mapping = a.data();
    PulseArray<double> b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.data(), mapping);
    PulseArray<double> c;
    c = std::move(b);
    ASSERT_EQ(c.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), c.data()));
    // The emptied arrays grow afresh.
    AppendInBatches(a, {3});
    EXPECT_EQ(a.size(), 3u);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with __SANITIZE_ADDRESS__ and Clang through
// __has_feature(address_sanitizer); either one enables the test body.
#define ERGOLUX_TEST_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ERGOLUX_TEST_WITH_ASAN 1
#endif
#endif

// In a build with AddressSanitizer the capacity past the elements is unaddressable, so a read
// just past the end, or into space that a partial commit gave back, is reported.
TEST(PulseArrayDeathTest, AddressSanitizerReportsAccessPastTheEnd) {
#ifndef ERGOLUX_TEST_WITH_ASAN
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    PulseArray<double> array;
    AppendInBatches(array, {3, 600});
    double* out = array.appendSpace(5);
    out[4] = 1.0;
    // 603 elements are committed, then 5 slots are reserved and 2 of them committed, so the write
    // to out[4] lands in space that is given back and then poisoned.
    array.commit(2);
    const auto read = [](const double* p) {
        // volatile keeps the compiler from dropping a load whose value is unused, so the access
        // really happens.
        volatile double value = *p;
        (void)value;
    };
    read(array.data() + array.size() - 1);  // the last element is fine
    // data() + size() is the first of the three slots that the partial commit gave back; + 2 is
    // the slot that was written before the commit.
    EXPECT_DEATH(read(array.data() + array.size()), "use-after-poison");
    EXPECT_DEATH(read(array.data() + array.size() + 2), "use-after-poison");
    EXPECT_DEATH(read(array.data() + array.capacity() - 1), "use-after-poison");
#endif
}

}  // namespace
