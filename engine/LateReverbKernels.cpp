/*
 * Multiplies and accumulates interleaved complex spectra. The AVX2 form does four bins per vector
 * and hands any leftover bins to the portable loop. The form to use is picked once, at static
 * initialization.
 */
#include "engine/LateReverbKernels.h"

#include <immintrin.h>

void MultiplyAddSpectrumPortable(const float* x, const float* h, float* acc, int bins)
{
    for (int k = 0; k < 2 * bins; k += 2) {
        const float re = x[k], im = x[k + 1];
        acc[k] += re * h[k] - im * h[k + 1];
        acc[k + 1] += re * h[k + 1] + im * h[k];
    }
}

__attribute__((target("avx2"))) void MultiplyAddSpectrumAvx2(const float* x, const float* h, float* acc, int bins)
{
    const int n = 2 * bins;
    int k = 0;
    // Eight floats are four bins. With bins = 5, n = 10: one vector pass, then the portable loop
    // does the last bin.
    for (; k + 8 <= n; k += 8) {
        const __m256 a = _mm256_loadu_ps(x + k);
        const __m256 re = _mm256_moveldup_ps(a); // x.re in both slots of each pair
        const __m256 im = _mm256_movehdup_ps(a); // x.im in both slots
        const __m256 b = _mm256_loadu_ps(h + k);
        // Swaps each pair to (h.im, h.re) for the cross products.
        const __m256 swapped = _mm256_permute_ps(b, _MM_SHUFFLE(2, 3, 0, 1));
        // Even slots: re h.re - im h.im; odd slots: re h.im + im h.re.
        const __m256 product = _mm256_addsub_ps(_mm256_mul_ps(re, b), _mm256_mul_ps(im, swapped));
        _mm256_storeu_ps(acc + k, _mm256_add_ps(_mm256_loadu_ps(acc + k), product));
    }
    MultiplyAddSpectrumPortable(x + k, h + k, acc + k, (n - k) / 2);
}

bool LateReverbAvx2Supported()
{
    // Initializes the CPU feature data, since this runs while kMultiplyAddSpectrum is statically
    // initialized.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const MultiplyAddSpectrumFn kMultiplyAddSpectrum =
    LateReverbAvx2Supported() ? MultiplyAddSpectrumAvx2 : MultiplyAddSpectrumPortable;
