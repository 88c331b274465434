/*
 * Checks CHRIR's convolution of its left and right tap arrays. Fill loads a record from vectors
 * and Taps copies arrays back out for comparison. The cases cover a separate filter per ear, one
 * filter shared by both ears, a record with no taps, a zero-length filter and an exact match
 * against a direct sum.
 */
#include "engine/CHRIR.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
void Fill(CHRIR& h, std::vector<float> left, std::vector<float> right)
{
    // count is taken from left alone, so callers pass vectors of equal length.
    h.count = static_cast<int>(left.size());
    h.left = new float[left.size()];
    h.right = new float[right.size()];
    std::copy(left.begin(), left.end(), h.left);
    std::copy(right.begin(), right.end(), h.right);
}

std::vector<float> Taps(const float* p, int n)
{
    return std::vector<float>(p, p + n);
}

TEST(CHRIR, ConvolveGivesFullConvolutionPlusTrailingZero)
{
    CHRIR h;
    Fill(h, {1, 2, 3}, {2, 0, -1});
    h.leftDelay = 4.5f;
    h.rightDelay = 7.0f;
    CHRIR filter;
    Fill(filter, {1, 1}, {0.5f, 0});
    // The length grows from 3 to 3 + 2 = 5. Left becomes {1,2,3} convolved with {1,1} = {1,3,5,3},
    // and the last slot stays 0.
    h.Convolve(filter);
    ASSERT_EQ(h.count, 5);
    EXPECT_EQ(Taps(h.left, 5), (std::vector<float>{1, 3, 5, 3, 0}));
    EXPECT_EQ(Taps(h.right, 5), (std::vector<float>{1, 0, -0.5f, 0, 0}));
    EXPECT_EQ(h.leftDelay, 4.5f);
    EXPECT_EQ(h.rightDelay, 7.0f);
}

TEST(CHRIR, ConvolveWithoutTapsLeavesRecordAlone)
{
    CHRIR h;
    h.count = 3;
    CHRIR filter;
    Fill(filter, {1, 1}, {1, 1});
    // h.left is null, so neither call may change count or allocate arrays.
    h.Convolve(filter);
    h.ConvolveFilter(filter.left, 2);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.left, nullptr);
}

TEST(CHRIR, ConvolveFilterAppliesOneFilterToBothEars)
{
    CHRIR h;
    Fill(h, {1, 2, 3}, {3, 2, 1});
    const float taps[] = {1, 1};
    h.ConvolveFilter(taps, 2);
    ASSERT_EQ(h.count, 5);
    EXPECT_EQ(Taps(h.left, 5), (std::vector<float>{1, 3, 5, 3, 0}));
    EXPECT_EQ(Taps(h.right, 5), (std::vector<float>{3, 5, 3, 1, 0}));

    // Count 0: same values in freshly allocated arrays.
    const float* before = h.left;
    h.ConvolveFilter(taps, 0);
    EXPECT_EQ(h.count, 5);
    EXPECT_NE(h.left, before);
    EXPECT_EQ(Taps(h.left, 5), (std::vector<float>{1, 3, 5, 3, 0}));
}

TEST(CHRIR, ConvolveMatchesDirectSumForLongFilters)
{
    CHRIR h;
    std::vector<float> x(37), f(11);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>((i * 7) % 5) - 2.0f;
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = 1.0f / static_cast<float>(i + 1);
    Fill(h, x, x);
    h.ConvolveFilter(f.data(), static_cast<int>(f.size()));
    // 37 + 11 = 48 taps, one trailing slot fewer than the earlier cases' pattern would suggest.
    ASSERT_EQ(h.count, 48);
    for (int i = 0; i < 48; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < 11; ++j)
            if (i - j >= 0 && i - j < 37)
                sum += f[j] * x[i - j];
        // The values are compared exactly rather than within a tolerance, so the sums must round
        // as this loop's ascending-j order does.
        EXPECT_EQ(h.left[i], sum) << i;
    }
}
} // namespace
