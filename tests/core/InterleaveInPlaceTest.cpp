/*
 * Checks that DeinterleaveInPlace and InterleaveInPlace undo each other, and that ReverseRange
 * reverses a span in place.
 */
#include "audio/InterleaveInPlace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
TEST(InterleaveInPlace, SmallExamples)
{
    std::vector<float> d = {1, 2, 3, 4, 5, 6}; // x1 y1 x2 y2 x3 y3
    // The second value of each pair moves to the front half and the first to the back: {1..6}
    // becomes {2, 4, 6, 1, 3, 5}.
    DeinterleaveInPlace(d.data(), 6);
    EXPECT_EQ(d, (std::vector<float>{2, 4, 6, 1, 3, 5}));
    InterleaveInPlace(d.data(), 6);
    EXPECT_EQ(d, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    std::vector<float> halves = {1, 2, 3, 10, 20, 30}; // a1 a2 a3 b1 b2 b3
    InterleaveInPlace(halves.data(), 6);
    // Interleaving takes from the second half first, so b1 precedes a1 in each pair.
    EXPECT_EQ(halves, (std::vector<float>{10, 1, 20, 2, 30, 3}));
    std::vector<float> r = {0, 1, 2, 3, 4, 5};
    // Reverses the four elements starting at index 1, leaving indices 0 and 5 alone.
    ReverseRange(1, r.data(), 4);
    EXPECT_EQ(r, (std::vector<float>{0, 4, 3, 2, 1, 5}));
}

// Every length up to two render blocks, including those that need several cycle-leader blocks.
TEST(InterleaveInPlace, AgreesWithTheDefinitionAtEveryLength)
{
    // m = 0 covers the empty buffer. The values i and -i-1 are all distinct, so any misplaced
    // element fails, and ASSERT stops at the first mismatch.
    for (int m = 0; m <= 1800; ++m) {
        std::vector<float> d(2 * static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i) {
            d[2 * static_cast<std::size_t>(i)] = static_cast<float>(i);
            d[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(-i - 1);
        }
        DeinterleaveInPlace(d.data(), 2 * m);
        for (int i = 0; i < m; ++i) {
            ASSERT_EQ(d[static_cast<std::size_t>(i)], static_cast<float>(-i - 1)) << m;
            ASSERT_EQ(d[static_cast<std::size_t>(m + i)], static_cast<float>(i)) << m;
        }
        InterleaveInPlace(d.data(), 2 * m);
        for (int i = 0; i < m; ++i) {
            ASSERT_EQ(d[2 * static_cast<std::size_t>(i)], static_cast<float>(i)) << m;
            ASSERT_EQ(d[2 * static_cast<std::size_t>(i) + 1], static_cast<float>(-i - 1)) << m;
        }
    }
}
} // namespace
