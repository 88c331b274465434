#include "engine/FirBlockKernel.h"

#include "engine/CDelayLine.h"
#include "engine/FirKernel.h"

#include <immintrin.h>

namespace {
// One output by the definition; also the tails of the vector kernels.
inline double FirOne(const double* taps, int count, const double* last)
{
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        a0 += taps[j] * last[-j];
        a1 += taps[j + 1] * last[-j - 1];
        a2 += taps[j + 2] * last[-j - 2];
        a3 += taps[j + 3] * last[-j - 3];
    }
    if (j < count)
        a0 += taps[j] * last[-j];
    if (j + 1 < count)
        a1 += taps[j + 1] * last[-j - 1];
    if (j + 2 < count)
        a2 += taps[j + 2] * last[-j - 2];
    return (a0 + a1) + (a2 + a3);
}

template <int G>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m512d Load512(const double* p, int g,
                                                                                 __mmask8 mask)
{
    return g == G - 1 ? _mm512_maskz_loadu_pd(mask, p + 8 * g) : _mm512_loadu_pd(p + 8 * g);
}

// G vectors of 8 outputs from x[i + count - 1] on; the last vector's lanes limited by mask.
template <int G>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void Avx512Group(
    const double* taps, int count, const double* last, float* out, __mmask8 mask)
{
    __m512d a[4][G];
    for (int m = 0; m < 4; ++m)
        for (int g = 0; g < G; ++g)
            a[m][g] = _mm512_setzero_pd();
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        for (int m = 0; m < 4; ++m) {
            const __m512d t = _mm512_set1_pd(taps[j + m]);
            const double* p = last - j - m;
            for (int g = 0; g < G; ++g)
                a[m][g] = _mm512_fmadd_pd(t, Load512<G>(p, g, mask), a[m][g]);
        }
    }
    for (int m = 0; j + m < count; ++m) {
        const __m512d t = _mm512_set1_pd(taps[j + m]);
        const double* p = last - j - m;
        for (int g = 0; g < G; ++g)
            a[m][g] = _mm512_fmadd_pd(t, Load512<G>(p, g, mask), a[m][g]);
    }
    for (int g = 0; g < G; ++g) {
        const __m256 s = _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(_mm512_add_pd(a[0][g], a[1][g]),
                                                       _mm512_add_pd(a[2][g], a[3][g])));
        if (g == G - 1)
            _mm256_mask_storeu_ps(out + 8 * g, mask, s);
        else
            _mm256_storeu_ps(out + 8 * g, s);
    }
}

template <int G>
__attribute__((target("avx2,fma"), always_inline)) inline void Avx2Group(const double* taps, int count,
                                                                           const double* last, float* out)
{
    __m256d a[4][G];
    for (int m = 0; m < 4; ++m)
        for (int g = 0; g < G; ++g)
            a[m][g] = _mm256_setzero_pd();
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        for (int m = 0; m < 4; ++m) {
            const __m256d t = _mm256_broadcast_sd(taps + j + m);
            const double* p = last - j - m;
            for (int g = 0; g < G; ++g)
                a[m][g] = _mm256_fmadd_pd(t, _mm256_loadu_pd(p + 4 * g), a[m][g]);
        }
    }
    for (int m = 0; j + m < count; ++m) {
        const __m256d t = _mm256_broadcast_sd(taps + j + m);
        const double* p = last - j - m;
        for (int g = 0; g < G; ++g)
            a[m][g] = _mm256_fmadd_pd(t, _mm256_loadu_pd(p + 4 * g), a[m][g]);
    }
    for (int g = 0; g < G; ++g)
        _mm_storeu_ps(out + 4 * g, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(a[0][g], a[1][g]),
                                                                 _mm256_add_pd(a[2][g], a[3][g]))));
}
} // namespace

void FirBlockPortable(const double* taps, int count, const double* x, int frames, float* out)
{
    for (int i = 0; i < frames; ++i)
        out[i] = static_cast<float>(FirOne(taps, count, x + i + count - 1));
}

__attribute__((target("avx2,fma"))) void FirBlockAvx2(const double* taps, int count, const double* x,
                                                      int frames, float* out)
{
    int i = 0;
    for (; i + 8 <= frames; i += 8)
        Avx2Group<2>(taps, count, x + i + count - 1, out + i);
    for (; i + 4 <= frames; i += 4)
        Avx2Group<1>(taps, count, x + i + count - 1, out + i);
    for (; i < frames; ++i)
        out[i] = static_cast<float>(FirOne(taps, count, x + i + count - 1));
}

__attribute__((target("avx512f,avx512vl"))) void FirBlockAvx512(const double* taps, int count,
                                                                const double* x, int frames, float* out)
{
    int i = 0;
    for (; i + 32 <= frames; i += 32)
        Avx512Group<4>(taps, count, x + i + count - 1, out + i, 0xFF);
    for (; i < frames; i += 8) {
        const int lanes = frames - i < 8 ? frames - i : 8;
        Avx512Group<1>(taps, count, x + i + count - 1, out + i, static_cast<__mmask8>((1u << lanes) - 1));
    }
}

bool FirAvx512Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

const FirBlockFn kFirBlock = FirAvx512Supported() ? FirBlockAvx512
                             : FirAvx2Supported()  ? FirBlockAvx2
                                                   : FirBlockPortable;

void ReadFIRBlockWith(const CDelayLine& line, const float* taps, float delay, int count, int frames,
                      float* out, double* scratch, FirBlockFn kernel)
{
    if (frames <= 0)
        return;
    if (count <= 0) {
        for (int i = 0; i < frames; ++i)
            out[i] = 0.0f;
        return;
    }
    const int k = static_cast<int>(delay + 0.5);
    double* window = scratch;
    double* wide = scratch + count + frames - 1;
    line.CopyHistory(k, k + count + frames - 2, window);
    for (int j = 0; j < count; ++j)
        wide[j] = taps[j];
    kernel(wide, count, window, frames, out);
}
