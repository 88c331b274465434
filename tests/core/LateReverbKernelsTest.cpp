#include "engine/LateReverbKernels.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace {
std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

struct Forms {
    const char* name;
    MultiplySpectraFn multiply;
    ShiftTailsFn shift;
    AccumulateProductsFn accumulate;
};

std::vector<Forms> Available()
{
    std::vector<Forms> forms = {
        {"portable", MultiplySpectraPortable, ShiftTailsPortable, AccumulateProductsPortable}};
    if (LateReverbAvx2Supported())
        forms.push_back({"avx2", MultiplySpectraAvx2, ShiftTailsAvx2, AccumulateProductsAvx2});
    return forms;
}

TEST(LateReverbKernels, SpectraProductsAreTheComplexFormulaBitForBit)
{
    for (const Forms& f : Available()) {
        for (int bins : {1, 3, 4, 5, 17, 32769}) {
            const auto mix = Noise(2 * bins, 1), left = Noise(2 * bins, 2), right = Noise(2 * bins, 3);
            std::vector<float> wetLeft(2 * static_cast<size_t>(bins)), wetRight(wetLeft.size());
            f.multiply(mix.data(), left.data(), right.data(), wetLeft.data(), wetRight.data(), bins);
            for (size_t k = 0; k < wetLeft.size(); k += 2) {
                const float re = mix[k], im = mix[k + 1];
                ASSERT_EQ(wetLeft[k], re * left[k] - im * left[k + 1]) << f.name << " " << k;
                ASSERT_EQ(wetLeft[k + 1], re * left[k + 1] + im * left[k]) << f.name << " " << k;
                ASSERT_EQ(wetRight[k], re * right[k] - im * right[k + 1]) << f.name << " " << k;
                ASSERT_EQ(wetRight[k + 1], re * right[k + 1] + im * right[k]) << f.name << " " << k;
            }
            // And the value is the complex product, whatever the rounding.
            const std::complex<double> want =
                std::complex<double>(mix[0], mix[1]) * std::complex<double>(left[0], left[1]);
            EXPECT_NEAR(wetLeft[0], want.real(), 1e-6);
            EXPECT_NEAR(wetLeft[1], want.imag(), 1e-6);
        }
    }
}

TEST(LateReverbKernels, TailShiftReadsAheadOfItsWrites)
{
    for (const Forms& f : Available()) {
        for (int shift : {1, 7, 8, 9, 896}) {
            for (int count : {0, 5, 64, 1000}) {
                std::vector<float> left = Noise(count + shift, 4), right = Noise(count + shift, 5);
                const auto wetLeft = Noise(count + shift, 6), wetRight = Noise(count + shift, 7);
                const std::vector<float> oldLeft = left, oldRight = right;
                f.shift(left.data(), right.data(), wetLeft.data(), wetRight.data(), shift, count,
                        1.0f / 65536);
                for (int j = 0; j < count; ++j) {
                    const size_t s = static_cast<size_t>(j + shift);
                    ASSERT_EQ(left[static_cast<size_t>(j)], oldLeft[s] + wetLeft[s] * (1.0f / 65536));
                    ASSERT_EQ(right[static_cast<size_t>(j)], oldRight[s] + wetRight[s] * (1.0f / 65536));
                }
            }
        }
    }
}

TEST(LateReverbKernels, ProductsAccumulateInDouble)
{
    for (const Forms& f : Available()) {
        for (int count : {0, 1, 3, 4, 359}) {
            const auto h = Noise(count, 8);
            std::vector<double> acc(static_cast<size_t>(count), 0.25), want = acc;
            const float x = 0.3f;
            f.accumulate(acc.data(), x, h.data(), count);
            for (size_t m = 0; m < want.size(); ++m)
                want[m] += static_cast<double>(x) * h[m];
            EXPECT_EQ(acc, want) << f.name << " " << count;
        }
    }
}
} // namespace
