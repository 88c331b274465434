/*
 * Checks that each available spectrum multiply-add kernel accumulates complex products with
 * exactly the rounding of the plain float formula.
 */
#include "engine/LateReverbKernels.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace {
// Deterministic uniform values in [-1, 1) for a given seed.
std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

TEST(LateReverbKernels, SpectrumProductsAddByTheComplexFormulaBitForBit)
{
    std::vector<std::pair<const char*, MultiplyAddSpectrumFn>> forms = {{"portable", MultiplyAddSpectrumPortable}};
    // The AVX2 form is added only when the running CPU supports it.
    if (LateReverbAvx2Supported())
        forms.push_back({"avx2", MultiplyAddSpectrumAvx2});
    for (const auto& [name, multiplyAdd] : forms) {
        // Counts from 1 up to 4097 bins, including small and uneven ones.
        for (int bins : {1, 3, 4, 5, 17, 129, 4097}) {
            const auto x = Noise(2 * bins, 1), h = Noise(2 * bins, 2), start = Noise(2 * bins, 3);
            std::vector<float> acc = start;
            multiplyAdd(x.data(), h.data(), acc.data(), bins);
            for (size_t k = 0; k < acc.size(); k += 2) {
                const float re = x[k], im = x[k + 1];
                // Bins are interleaved re, im pairs. ASSERT_EQ demands identical bits, so a kernel
                // whose order of operations rounds differently fails.
                ASSERT_EQ(acc[k], start[k] + (re * h[k] - im * h[k + 1])) << name << " " << k;
                ASSERT_EQ(acc[k + 1], start[k + 1] + (re * h[k + 1] + im * h[k])) << name << " " << k;
            }
            // And the value is the complex product, whatever the rounding.
            const std::complex<double> want = std::complex<double>(start[0], start[1]) +
                                              std::complex<double>(x[0], x[1]) * std::complex<double>(h[0], h[1]);
            // The first bin is also compared with a double complex product, within 1e-6.
            EXPECT_NEAR(acc[0], want.real(), 1e-6);
            EXPECT_NEAR(acc[1], want.imag(), 1e-6);
        }
    }
}
} // namespace
