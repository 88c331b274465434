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

// (s0 + s1) + (s2 + s3), rounded to float, lane by lane.
__attribute__((target("avx512f"), always_inline)) inline __m256 Combine512(__m512d s0, __m512d s1, __m512d s2,
                                                                         __m512d s3)
{
    return _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(_mm512_add_pd(s0, s1), _mm512_add_pd(s2, s3)));
}

// Four vectors of 8 outputs each from x[i + count - 1] on: sixteen accumulators, kept in
// registers by naming them (the compilers leave arrays of vectors on the stack).
__attribute__((target("avx512f,avx512vl"))) inline void Avx512Group32(const double* taps, int count,
                                                                     const double* last, float* out)
{
    __m512d a00 = _mm512_setzero_pd(), a01 = a00, a02 = a00, a03 = a00;
    __m512d a10 = a00, a11 = a00, a12 = a00, a13 = a00;
    __m512d a20 = a00, a21 = a00, a22 = a00, a23 = a00;
    __m512d a30 = a00, a31 = a00, a32 = a00, a33 = a00;
#define ORVANTA_STEP512(m, j)                                                                                  \
    {                                                                                                        \
        const __m512d t = _mm512_set1_pd(taps[j]);                                                           \
        const double* p = last - (j);                                                                        \
        a##m##0 = _mm512_fmadd_pd(t, _mm512_loadu_pd(p), a##m##0);                                          \
        a##m##1 = _mm512_fmadd_pd(t, _mm512_loadu_pd(p + 8), a##m##1);                                      \
        a##m##2 = _mm512_fmadd_pd(t, _mm512_loadu_pd(p + 16), a##m##2);                                     \
        a##m##3 = _mm512_fmadd_pd(t, _mm512_loadu_pd(p + 24), a##m##3);                                     \
    }
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        ORVANTA_STEP512(0, j)
        ORVANTA_STEP512(1, j + 1)
        ORVANTA_STEP512(2, j + 2)
        ORVANTA_STEP512(3, j + 3)
    }
    if (j < count)
        ORVANTA_STEP512(0, j)
    if (j + 1 < count)
        ORVANTA_STEP512(1, j + 1)
    if (j + 2 < count)
        ORVANTA_STEP512(2, j + 2)
#undef ORVANTA_STEP512
    _mm256_storeu_ps(out, Combine512(a00, a10, a20, a30));
    _mm256_storeu_ps(out + 8, Combine512(a01, a11, a21, a31));
    _mm256_storeu_ps(out + 16, Combine512(a02, a12, a22, a32));
    _mm256_storeu_ps(out + 24, Combine512(a03, a13, a23, a33));
}

// Up to 8 outputs; lanes outside mask neither read nor written.
__attribute__((target("avx512f,avx512vl"))) inline void Avx512Group8(const double* taps, int count,
                                                                    const double* last, float* out, __mmask8 mask)
{
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
#define ORVANTA_STEP512(m, j) \
    a##m = _mm512_fmadd_pd(_mm512_set1_pd(taps[j]), _mm512_maskz_loadu_pd(mask, last - (j)), a##m);
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        ORVANTA_STEP512(0, j)
        ORVANTA_STEP512(1, j + 1)
        ORVANTA_STEP512(2, j + 2)
        ORVANTA_STEP512(3, j + 3)
    }
    if (j < count)
        ORVANTA_STEP512(0, j)
    if (j + 1 < count)
        ORVANTA_STEP512(1, j + 1)
    if (j + 2 < count)
        ORVANTA_STEP512(2, j + 2)
#undef ORVANTA_STEP512
    _mm256_mask_storeu_ps(out, mask, Combine512(a0, a1, a2, a3));
}

// Two vectors of 4 outputs (G = 2) or one (G = 1).
template <int G>
__attribute__((target("avx2,fma"))) inline void Avx2Group(const double* taps, int count, const double* last,
                                                           float* out)
{
    __m256d a00 = _mm256_setzero_pd(), a01 = a00, a10 = a00, a11 = a00;
    __m256d a20 = a00, a21 = a00, a30 = a00, a31 = a00;
#define ORVANTA_STEP256(m, j)                                                                                  \
    {                                                                                                        \
        const __m256d t = _mm256_broadcast_sd(taps + (j));                                                   \
        const double* p = last - (j);                                                                        \
        a##m##0 = _mm256_fmadd_pd(t, _mm256_loadu_pd(p), a##m##0);                                           \
        if (G == 2)                                                                                          \
            a##m##1 = _mm256_fmadd_pd(t, _mm256_loadu_pd(p + 4), a##m##1);                                   \
    }
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        ORVANTA_STEP256(0, j)
        ORVANTA_STEP256(1, j + 1)
        ORVANTA_STEP256(2, j + 2)
        ORVANTA_STEP256(3, j + 3)
    }
    if (j < count)
        ORVANTA_STEP256(0, j)
    if (j + 1 < count)
        ORVANTA_STEP256(1, j + 1)
    if (j + 2 < count)
        ORVANTA_STEP256(2, j + 2)
#undef ORVANTA_STEP256
    _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(a00, a10), _mm256_add_pd(a20, a30))));
    if (G == 2)
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(a01, a11), _mm256_add_pd(a21, a31))));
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
        Avx512Group32(taps, count, x + i + count - 1, out + i);
    for (; i < frames; i += 8) {
        const int lanes = frames - i < 8 ? frames - i : 8;
        Avx512Group8(taps, count, x + i + count - 1, out + i, static_cast<__mmask8>((1u << lanes) - 1));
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
