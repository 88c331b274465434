#include "engine/LateReverbKernels.h"

#include <immintrin.h>

void MultiplySpectraPortable(const float* mix, const float* left, const float* right,
                             float* wetLeft, float* wetRight, int bins)
{
    for (int k = 0; k < 2 * bins; k += 2) {
        const float re = mix[k], im = mix[k + 1];
        wetLeft[k] = re * left[k] - im * left[k + 1];
        wetLeft[k + 1] = re * left[k + 1] + im * left[k];
        wetRight[k] = re * right[k] - im * right[k + 1];
        wetRight[k + 1] = re * right[k + 1] + im * right[k];
    }
}

__attribute__((target("avx2"))) void MultiplySpectraAvx2(const float* mix, const float* left,
                                                         const float* right, float* wetLeft,
                                                         float* wetRight, int bins)
{
    const int n = 2 * bins;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 a = _mm256_loadu_ps(mix + k);
        const __m256 re = _mm256_moveldup_ps(a); // a.re in both slots of each pair
        const __m256 im = _mm256_movehdup_ps(a); // a.im in both slots
        const __m256 l = _mm256_loadu_ps(left + k);
        const __m256 r = _mm256_loadu_ps(right + k);
        const __m256 lSwapped = _mm256_permute_ps(l, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256 rSwapped = _mm256_permute_ps(r, _MM_SHUFFLE(2, 3, 0, 1));
        // Even slots: re b.re - im b.im; odd slots: re b.im + im b.re.
        _mm256_storeu_ps(wetLeft + k, _mm256_addsub_ps(_mm256_mul_ps(re, l), _mm256_mul_ps(im, lSwapped)));
        _mm256_storeu_ps(wetRight + k, _mm256_addsub_ps(_mm256_mul_ps(re, r), _mm256_mul_ps(im, rSwapped)));
    }
    MultiplySpectraPortable(mix + k, left + k, right + k, wetLeft + k, wetRight + k, (n - k) / 2);
}

void ShiftTailsPortable(float* tailLeft, float* tailRight, const float* wetLeft,
                        const float* wetRight, int shift, int count, float scale)
{
    for (int j = 0; j < count; ++j) {
        tailLeft[j] = tailLeft[j + shift] + wetLeft[j + shift] * scale;
        tailRight[j] = tailRight[j + shift] + wetRight[j + shift] * scale;
    }
}

__attribute__((target("avx2"))) void ShiftTailsAvx2(float* tailLeft, float* tailRight,
                                                    const float* wetLeft, const float* wetRight,
                                                    int shift, int count, float scale)
{
    // Each store lands below every load still to come (shift > 0), as in the portable loop.
    const __m256 s = _mm256_set1_ps(scale);
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 l = _mm256_add_ps(_mm256_loadu_ps(tailLeft + j + shift),
                                       _mm256_mul_ps(_mm256_loadu_ps(wetLeft + j + shift), s));
        const __m256 r = _mm256_add_ps(_mm256_loadu_ps(tailRight + j + shift),
                                       _mm256_mul_ps(_mm256_loadu_ps(wetRight + j + shift), s));
        _mm256_storeu_ps(tailLeft + j, l);
        _mm256_storeu_ps(tailRight + j, r);
    }
    ShiftTailsPortable(tailLeft + j, tailRight + j, wetLeft + j, wetRight + j, shift, count - j,
                       scale);
}

void AccumulateProductsPortable(double* acc, double x, const float* h, int count)
{
    for (int m = 0; m < count; ++m)
        acc[m] += x * h[m];
}

__attribute__((target("avx2"))) void AccumulateProductsAvx2(double* acc, double x, const float* h,
                                                            int count)
{
    const __m256d xs = _mm256_set1_pd(x);
    int m = 0;
    for (; m + 4 <= count; m += 4) {
        const __m256d p = _mm256_mul_pd(xs, _mm256_cvtps_pd(_mm_loadu_ps(h + m)));
        _mm256_storeu_pd(acc + m, _mm256_add_pd(_mm256_loadu_pd(acc + m), p));
    }
    AccumulateProductsPortable(acc + m, x, h + m, count - m);
}

bool LateReverbAvx2Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const MultiplySpectraFn kMultiplySpectra =
    LateReverbAvx2Supported() ? MultiplySpectraAvx2 : MultiplySpectraPortable;
const ShiftTailsFn kShiftTails = LateReverbAvx2Supported() ? ShiftTailsAvx2 : ShiftTailsPortable;
const AccumulateProductsFn kAccumulateProducts =
    LateReverbAvx2Supported() ? AccumulateProductsAvx2 : AccumulateProductsPortable;
