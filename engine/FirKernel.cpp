/*
 * Computes one FIR output from a CDelayLine ring. ReadFIRWith finds the newest sample for the
 * rounded delay, splits the taps at the ring's wrap point and feeds each straight run to a kernel.
 * The kernel is either the portable loop or the AVX2 one, chosen once at startup into kFirRun.
 * Both runs add into the same four partial sums.
 */
#include "engine/FirKernel.h"

#include "engine/CDelayLine.h"

#include <immintrin.h>

void FirRunPortable(const float* taps, const float* newest, int n, int phase, double acc[4])
{
    int j = 0;
    // Single steps until phase + j is a multiple of 4, so that a0..a3 line up with acc[0..3]. For
    // phase 3 and n 10, tap 0 goes to acc[3], taps 1..8 go in blocks, and tap 9 goes to acc[0].
    for (; j < n && ((phase + j) & 3) != 0; ++j)
        acc[(phase + j) & 3] += static_cast<double>(taps[j]) * newest[-j];
    double a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
    for (; j + 4 <= n; j += 4) {
        a0 += static_cast<double>(taps[j]) * newest[-j];
        a1 += static_cast<double>(taps[j + 1]) * newest[-j - 1];
        a2 += static_cast<double>(taps[j + 2]) * newest[-j - 2];
        a3 += static_cast<double>(taps[j + 3]) * newest[-j - 3];
    }
    acc[0] = a0;
    acc[1] = a1;
    acc[2] = a2;
    acc[3] = a3;
    for (; j < n; ++j)
        acc[(phase + j) & 3] += static_cast<double>(taps[j]) * newest[-j];
}

__attribute__((target("avx2,fma"))) void FirRunAvx2(const float* taps, const float* newest, int n,
                                                    int phase, double acc[4])
{
    int j = 0;
    for (; j < n && ((phase + j) & 3) != 0; ++j)
        acc[(phase + j) & 3] += static_cast<double>(taps[j]) * newest[-j];
    __m256d sum = _mm256_loadu_pd(acc);
    for (; j + 4 <= n; j += 4) {
        const __m256d t = _mm256_cvtps_pd(_mm_loadu_ps(taps + j));
        // newest[-j-3 .. -j] in memory order, reversed so lane i holds newest[-j-i].
        const __m128 older = _mm_loadu_ps(newest - j - 3);
        const __m256d s = _mm256_cvtps_pd(_mm_shuffle_ps(older, older, _MM_SHUFFLE(0, 1, 2, 3)));
        // The partial sums form one chain: a separate multiply keeps only the add's latency on it.
        sum = _mm256_add_pd(sum, _mm256_mul_pd(t, s));
    }
    _mm256_storeu_pd(acc, sum);
    for (; j < n; ++j)
        acc[(phase + j) & 3] += static_cast<double>(taps[j]) * newest[-j];
}

bool FirAvx2Supported()
{
    // This call is needed when the check runs during static initialisation, as it does for
    // kFirRun, before the runtime has filled in its CPU data.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const FirRunFn kFirRun = FirAvx2Supported() ? FirRunAvx2 : FirRunPortable;

float ReadFIRWith(const CDelayLine& line, const float* taps, float delay, int count, FirRunFn run)
{
    const int k = static_cast<int>(delay + 0.5);
    int start = line.writeIndex - k;
    // The unsigned compare also sends a negative k here, and the modulo then wraps the index into
    // the ring.
    if (static_cast<unsigned>(k) > static_cast<unsigned>(line.size))
        start = (line.writeIndex + line.size - k) % line.size;
    else if (start < 0)
        start += line.size;
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    // Counts the taps reachable from start down to index 0. For start 5 and count 20, taps 0..5
    // read buffer[5..0] and taps 6..19 read from buffer[size - 1] down, with phase 6 & 3 = 2.
    const int first = count < start + 1 ? count : start + 1;
    // Short filters (the null head's single tap) are not worth a kernel call.
    if (count <= 8) {
        for (int j = 0; j < first; ++j)
            acc[j & 3] += static_cast<double>(taps[j]) * line.buffer[start - j];
        for (int j = first; j < count; ++j)
            acc[j & 3] += static_cast<double>(taps[j]) * line.buffer[line.size - 1 - (j - first)];
    } else {
        if (first > 0)
            run(taps, line.buffer + start, first, 0, acc);
        if (count > first)
            run(taps + first, line.buffer + line.size - 1, count - first, first & 3, acc);
    }
    // Rounds to float once, after adding the pairs in this fixed order.
    return static_cast<float>((acc[0] + acc[1]) + (acc[2] + acc[3]));
}
