/*
 * Computes blocks of FIR outputs, output i being the sum over j < count of taps[j] * x[i + count -
 * 1 - j], in double and rounded to float, through a portable, an AVX2/FMA or an AVX-512 kernel
 * picked once by processor support. Every kernel splits each output into four partial sums by tap
 * index modulo 4, adds them in increasing j and joins them as (s0 + s1) + (s2 + s3). The adding
 * forms keep the four sums in a caller's double array instead, so several blocks can be added into
 * them before FirBlockFinish rounds once. ReadFIRBlockWith feeds a kernel from a delay line,
 * copying the needed history and widening the float taps into scratch first.
 */
#include "engine/FirBlockKernel.h"

#include "engine/CDelayLine.h"
#include "engine/FirKernel.h"

#include <immintrin.h>

namespace {
// One output by the definition; also the tails of the vector kernels.
// The four partial sums of one output, from a0 .. a3 on.
inline void FirSums(const double* taps, int count, const double* last, double& a0, double& a1, double& a2,
                    double& a3)
{
    // Tap j always lands in sum j mod 4; the vector kernels use the same split, so every product
    // is grouped the same way.
    int j = 0;
    for (; j + 4 <= count; j += 4) {
        a0 += taps[j] * last[-j];
        a1 += taps[j + 1] * last[-j - 1];
        a2 += taps[j + 2] * last[-j - 2];
        a3 += taps[j + 3] * last[-j - 3];
    }
    // At most three taps are left over: with count = 7 the loop covers j = 0..3, then j = 4, 5 and
    // 6 go to a0, a1 and a2, and a3 gets none.
    if (j < count)
        a0 += taps[j] * last[-j];
    if (j + 1 < count)
        a1 += taps[j + 1] * last[-j - 1];
    if (j + 2 < count)
        a2 += taps[j + 2] * last[-j - 2];
}

inline double FirOne(const double* taps, int count, const double* last)
{
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    FirSums(taps, count, last, a0, a1, a2, a3);
    // This fixed pairing is repeated by Combine512, the AVX2 kernels' final adds and
    // FirBlockFinish.
    return (a0 + a1) + (a2 + a3);
}

inline void FirOneAdd(const double* taps, int count, const double* last, double* acc, int stride)
{
    // One output's four sums sit stride apart in acc, so acc spans four rows and stride must be at
    // least the frames written, or outputs would overwrite each other's sums.
    FirSums(taps, count, last, acc[0], acc[stride], acc[2 * stride], acc[3 * stride]);
}

// (s0 + s1) + (s2 + s3), rounded to float, lane by lane.
__attribute__((target("avx512f"), always_inline)) inline __m256 Combine512(__m512d s0, __m512d s1, __m512d s2,
                                                                         __m512d s3)
{
    // The zero-masking form with the full mask converts all eight lanes.
    return _mm512_maskz_cvtpd_ps(0xFF, _mm512_add_pd(_mm512_add_pd(s0, s1), _mm512_add_pd(s2, s3)));
}

// Four vectors of 8 outputs each from x[i + count - 1] on: sixteen accumulators, kept in
// registers by naming them (the compilers leave arrays of vectors on the stack).
// Add: the sums start from and go back to acc (acc[m * stride + i], sum m of output i) instead of
// starting from 0 and being rounded into out.
template <bool Add>
__attribute__((target("avx512f,avx512vl"))) inline void Avx512Group32(const double* taps, int count,
                                                                     const double* last, float* out,
                                                                     double* acc, int stride)
{
    // Row m holds the sum of the taps with j mod 4 = m; column c holds outputs 8c to 8c + 7 of the
    // group.
    __m512d a00 = _mm512_setzero_pd(), a01 = a00, a02 = a00, a03 = a00;
    __m512d a10 = a00, a11 = a00, a12 = a00, a13 = a00;
    __m512d a20 = a00, a21 = a00, a22 = a00, a23 = a00;
    __m512d a30 = a00, a31 = a00, a32 = a00, a33 = a00;
#define ORVANTA_SUMS512(op)                                                                                    \
    op(a00, 0, 0) op(a01, 0, 8) op(a02, 0, 16) op(a03, 0, 24) op(a10, 1, 0) op(a11, 1, 8) op(a12, 1, 16)          \
        op(a13, 1, 24) op(a20, 2, 0) op(a21, 2, 8) op(a22, 2, 16) op(a23, 2, 24) op(a30, 3, 0) op(a31, 3, 8)      \
            op(a32, 3, 16) op(a33, 3, 24)
// ORVANTA_SUMS512 applies op to every accumulator with its row and output offset, so the adding
// form loads and stores all sixteen in one line each.
#define ORVANTA_LOAD512(a, m, i) a = _mm512_loadu_pd(acc + (m) * stride + (i));
#define ORVANTA_STORE512(a, m, i) _mm512_storeu_pd(acc + (m) * stride + (i), a);
    if (Add) {
        ORVANTA_SUMS512(ORVANTA_LOAD512)
    }
// Each tap is broadcast once and multiplied with the 32 inputs from last - j on, which are the
// j-th products of the 32 outputs.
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
    // The same leftover handling as FirSums, so each tap stays in its row.
    if (j < count)
        ORVANTA_STEP512(0, j)
    if (j + 1 < count)
        ORVANTA_STEP512(1, j + 1)
    if (j + 2 < count)
        ORVANTA_STEP512(2, j + 2)
#undef ORVANTA_STEP512
    if (Add) {
        ORVANTA_SUMS512(ORVANTA_STORE512)
        return;
    }
#undef ORVANTA_SUMS512
#undef ORVANTA_LOAD512
#undef ORVANTA_STORE512
    // Each column's four rows are joined in the fixed pairing, eight floats per store.
    _mm256_storeu_ps(out, Combine512(a00, a10, a20, a30));
    _mm256_storeu_ps(out + 8, Combine512(a01, a11, a21, a31));
    _mm256_storeu_ps(out + 16, Combine512(a02, a12, a22, a32));
    _mm256_storeu_ps(out + 24, Combine512(a03, a13, a23, a33));
}

// Up to 8 outputs; lanes outside mask neither read nor written.
template <bool Add>
__attribute__((target("avx512f,avx512vl"))) inline void Avx512Group8(const double* taps, int count,
                                                                    const double* last, float* out, __mmask8 mask,
                                                                    double* acc, int stride)
{
    // Lanes outside mask read no input and touch no acc or out: with five frames left the mask is
    // 0x1F.
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    if (Add) {
        a0 = _mm512_maskz_loadu_pd(mask, acc);
        a1 = _mm512_maskz_loadu_pd(mask, acc + stride);
        a2 = _mm512_maskz_loadu_pd(mask, acc + 2 * stride);
        a3 = _mm512_maskz_loadu_pd(mask, acc + 3 * stride);
    }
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
    if (Add) {
        _mm512_mask_storeu_pd(acc, mask, a0);
        _mm512_mask_storeu_pd(acc + stride, mask, a1);
        _mm512_mask_storeu_pd(acc + 2 * stride, mask, a2);
        _mm512_mask_storeu_pd(acc + 3 * stride, mask, a3);
        return;
    }
    // This 256-bit masked float store is why these kernels also need AVX512VL.
    _mm256_mask_storeu_ps(out, mask, Combine512(a0, a1, a2, a3));
}

// Two vectors of 4 outputs (G = 2) or one (G = 1).
template <int G, bool Add>
__attribute__((target("avx2,fma"))) inline void Avx2Group(const double* taps, int count, const double* last,
                                                           float* out, double* acc, int stride)
{
    // Accumulator m0 holds outputs 0-3 and m1 outputs 4-7 of partial sum m; with G = 1 the second
    // column is never loaded, stored or combined.
    __m256d a00 = _mm256_setzero_pd(), a01 = a00, a10 = a00, a11 = a00;
    __m256d a20 = a00, a21 = a00, a30 = a00, a31 = a00;
    if (Add) {
        a00 = _mm256_loadu_pd(acc);
        a10 = _mm256_loadu_pd(acc + stride);
        a20 = _mm256_loadu_pd(acc + 2 * stride);
        a30 = _mm256_loadu_pd(acc + 3 * stride);
        if (G == 2) {
            a01 = _mm256_loadu_pd(acc + 4);
            a11 = _mm256_loadu_pd(acc + stride + 4);
            a21 = _mm256_loadu_pd(acc + 2 * stride + 4);
            a31 = _mm256_loadu_pd(acc + 3 * stride + 4);
        }
    }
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
    if (Add) {
        _mm256_storeu_pd(acc, a00);
        _mm256_storeu_pd(acc + stride, a10);
        _mm256_storeu_pd(acc + 2 * stride, a20);
        _mm256_storeu_pd(acc + 3 * stride, a30);
        if (G == 2) {
            _mm256_storeu_pd(acc + 4, a01);
            _mm256_storeu_pd(acc + stride + 4, a11);
            _mm256_storeu_pd(acc + 2 * stride + 4, a21);
            _mm256_storeu_pd(acc + 3 * stride + 4, a31);
        }
        return;
    }
    // (a00 + a10) + (a20 + a30), the pairing of FirOne, rounded to four floats.
    _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(a00, a10), _mm256_add_pd(a20, a30))));
    if (G == 2)
        _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(a01, a11), _mm256_add_pd(a21, a31))));
}
} // namespace

namespace {
// In the adding form out is null, otherwise acc is: only the used one is offset.
template <bool Add> float* OutAt(float* out, int i)
{
    // Adding a nonzero offset to a null pointer is undefined, so the unused pointer passes through
    // as it is.
    return Add ? out : out + i;
}

template <bool Add> double* AccAt(double* acc, int i)
{
    return Add ? acc + i : acc;
}

template <bool Add>
void PortableBlock(const double* taps, int count, const double* x, int frames, float* out, double* acc, int stride)
{
    // x + i + count - 1 is the input that taps[0] multiplies for output i; taps[count - 1]
    // multiplies x[i].
    for (int i = 0; i < frames; ++i) {
        if (Add)
            FirOneAdd(taps, count, x + i + count - 1, AccAt<Add>(acc, i), stride);
        else
            out[i] = static_cast<float>(FirOne(taps, count, x + i + count - 1));
    }
}

template <bool Add>
__attribute__((target("avx2,fma"))) void Avx2Block(const double* taps, int count, const double* x, int frames,
                                                   float* out, double* acc, int stride)
{
    // Eight outputs per call while they last, then one group of four, then at most three by the
    // portable form: frames = 15 gives outputs 0-7, 8-11 and 12-14.
    int i = 0;
    for (; i + 8 <= frames; i += 8)
        Avx2Group<2, Add>(taps, count, x + i + count - 1, OutAt<Add>(out, i), AccAt<Add>(acc, i), stride);
    for (; i + 4 <= frames; i += 4)
        Avx2Group<1, Add>(taps, count, x + i + count - 1, OutAt<Add>(out, i), AccAt<Add>(acc, i), stride);
    // The portable form adds its own index to x + i, so output i + n still reads from x + i + n.
    PortableBlock<Add>(taps, count, x + i, frames - i, OutAt<Add>(out, i), AccAt<Add>(acc, i), stride);
}

template <bool Add>
__attribute__((target("avx512f,avx512vl"))) void Avx512Block(const double* taps, int count, const double* x,
                                                             int frames, float* out, double* acc, int stride)
{
    // Groups of 32, then masked groups of 8 until every frame is covered: frames = 45 gives 0-31,
    // 32-39 and a five-lane group 40-44.
    int i = 0;
    for (; i + 32 <= frames; i += 32)
        Avx512Group32<Add>(taps, count, x + i + count - 1, OutAt<Add>(out, i), AccAt<Add>(acc, i), stride);
    for (; i < frames; i += 8) {
        // lanes is between 1 and 8, so 1u << lanes is at most 256 and the mask fits eight bits.
        const int lanes = frames - i < 8 ? frames - i : 8;
        Avx512Group8<Add>(taps, count, x + i + count - 1, OutAt<Add>(out, i),
                          static_cast<__mmask8>((1u << lanes) - 1), AccAt<Add>(acc, i), stride);
    }
}
} // namespace

void FirBlockPortable(const double* taps, int count, const double* x, int frames, float* out)
{
    // The direct forms pass a null acc and stride 0, which they never read.
    PortableBlock<false>(taps, count, x, frames, out, nullptr, 0);
}

void FirBlockAvx2(const double* taps, int count, const double* x, int frames, float* out)
{
    Avx2Block<false>(taps, count, x, frames, out, nullptr, 0);
}

void FirBlockAvx512(const double* taps, int count, const double* x, int frames, float* out)
{
    Avx512Block<false>(taps, count, x, frames, out, nullptr, 0);
}

// The sums continue from whatever acc holds; from zeroed rows, one call and FirBlockFinish group
// the products exactly as the direct form does, since adding the first product to zero is exact.
void FirBlockAddPortable(const double* taps, int count, const double* x, int frames, double* acc, int stride)
{
    PortableBlock<true>(taps, count, x, frames, nullptr, acc, stride);
}

void FirBlockAddAvx2(const double* taps, int count, const double* x, int frames, double* acc, int stride)
{
    Avx2Block<true>(taps, count, x, frames, nullptr, acc, stride);
}

void FirBlockAddAvx512(const double* taps, int count, const double* x, int frames, double* acc, int stride)
{
    Avx512Block<true>(taps, count, x, frames, nullptr, acc, stride);
}

// Rounds each output once, in FirOne's pairing, after however many blocks were added.
void FirBlockFinish(const double* acc, int stride, int frames, float* out)
{
    for (int i = 0; i < frames; ++i)
        out[i] = static_cast<float>((acc[i] + acc[stride + i]) + (acc[2 * stride + i] + acc[3 * stride + i]));
}

bool FirAvx512Supported()
{
    // avx512vl is checked too, for the 256-bit masked store of the eight-output groups.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

// Picked once while globals are initialized: AVX-512 first, then AVX2, then the portable kernel.
const FirBlockFn kFirBlock = FirAvx512Supported() ? FirBlockAvx512
                             : FirAvx2Supported()  ? FirBlockAvx2
                                                   : FirBlockPortable;

// The same checks in the same order, so the adding kernel comes from the same instruction set as
// kFirBlock.
const FirBlockAddFn kFirBlockAdd = FirAvx512Supported() ? FirBlockAddAvx512
                                   : FirAvx2Supported()  ? FirBlockAddAvx2
                                                         : FirBlockAddPortable;

void ReadFIRBlockWith(const CDelayLine& line, const float* taps, float delay, int count, int frames,
                      float* out, double* scratch, FirBlockFn kernel)
{
    // Nothing is written for no frames; with no taps every output is zero.
    if (frames <= 0)
        return;
    if (count <= 0) {
        for (int i = 0; i < frames; ++i)
            out[i] = 0.0f;
        return;
    }
    // The delay rounds to the nearest whole sample, halves upward for non-negative delays: 2.5
    // reads from 3 and 2.4 from 2.
    const int k = static_cast<int>(delay + 0.5);
    double* window = scratch;
    // scratch holds count + frames - 1 history values followed by count widened taps, 2 * count +
    // frames - 1 doubles: count = 3 and frames = 4 need 9.
    double* wide = scratch + count + frames - 1;
    // The kernel reads window[0] through window[count + frames - 2], the span requested here.
    line.CopyHistory(k, k + count + frames - 2, window);
    // The kernels take double taps, so the float taps are widened next to the history.
    for (int j = 0; j < count; ++j)
        wide[j] = taps[j];
    kernel(wide, count, window, frames, out);
}
