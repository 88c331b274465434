#include "engine/RandomKernels.h"

#include <cmath>
#include <immintrin.h>

namespace {
constexpr int kN = 624;
constexpr int kM = 397;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7FFFFFFFu;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;

std::uint32_t TwistWord(std::uint32_t word, std::uint32_t partner, std::uint32_t far)
{
    const std::uint32_t y = (word & kUpper) | (partner & kLower);
    return far ^ (y >> 1) ^ ((partner & 1u) ? kMatrix : 0u);
}

double Coordinate(std::uint32_t u)
{
    return u * 2.3283064365386963e-10 * 2.0 - 1.0;
}

__attribute__((target("avx2"))) inline void TwistEight(std::uint32_t* state, int j, const std::uint32_t* far)
{
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(kUpper));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + 1));
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(a, upper), _mm256_andnot_si256(upper, b));
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(b, one), one);
    const __m256i matrix = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(kMatrix)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + j),
                        _mm256_xor_si256(_mm256_xor_si256(f, _mm256_srli_epi32(y, 1)), matrix));
}

// Four pairs of untempered words: bit i set when attempt i is accepted.
__attribute__((target("avx2"))) inline int AcceptedFourInline(const std::uint32_t* words)
{
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(static_cast<int>(0x9D2C5680u))));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(static_cast<int>(0xEFC60000u))));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    // u x 2^-31 - 1 is (u - 2^31) x 2^-31 exactly; the squares and the sum round as the scalar
    // form's do, scaled by 2^62, which changes no rounding.
    y = _mm256_xor_si256(y, _mm256_set1_epi32(static_cast<int>(kUpper)));
    y = _mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    const __m256d x1 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(y));
    const __m256d x2 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(y, 1));
    const __m256d s = _mm256_add_pd(_mm256_mul_pd(x2, x2), _mm256_mul_pd(x1, x1));
    const __m256d inside = _mm256_cmp_pd(s, _mm256_set1_pd(4611686018427387904.0), _CMP_LT_OQ); // 2^62
    const __m256d offCentre = _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_NEQ_OQ);
    return _mm256_movemask_pd(_mm256_and_pd(inside, offCentre));
}
} // namespace

std::uint32_t TemperWord(std::uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

bool AcceptsPair(std::uint32_t u1, std::uint32_t u2)
{
    const double x1 = Coordinate(u1);
    const double x2 = Coordinate(u2);
    const double s = x2 * x2 + x1 * x1;
    return !(s == 0.0 || s >= 1.0);
}

void TwistPortable(std::uint32_t* state)
{
    // Words in place and in order; the index arithmetic is split where the partners wrap.
    int j = 0;
    for (; j < kN - kM; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM]);
    for (; j < kN - 1; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM - kN]);
    state[kN - 1] = TwistWord(state[kN - 1], state[0], state[kM - 1]);
}

__attribute__((target("avx2"))) void TwistAvx2(std::uint32_t* state)
{
    // Eight words at a time read partners that are still old (j + 1 .. j + 8) and far words that
    // are old below 227 and already renewed from there on, as the ordered loop does.
    int j = 0;
    for (; j + 8 <= kN - kM; j += 8)
        TwistEight(state, j, state + j + kM);
    for (; j < kN - kM; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM]);
    for (; j + 8 <= kN - 1; j += 8)
        TwistEight(state, j, state + j + kM - kN);
    for (; j < kN - 1; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM - kN]);
    state[kN - 1] = TwistWord(state[kN - 1], state[0], state[kM - 1]);
}

int SkipPairsPortable(const std::uint32_t* words, int pairs, long long& wanted)
{
    int taken = 0;
    while (taken < pairs && wanted > 0) {
        if (AcceptsPair(TemperWord(words[2 * taken]), TemperWord(words[2 * taken + 1])))
            --wanted;
        ++taken;
    }
    return taken;
}

__attribute__((target("avx2"))) int SkipPairsAvx2(const std::uint32_t* words, int pairs, long long& wanted)
{
    int taken = 0;
    for (; taken + 4 <= pairs; taken += 4) {
        const int accepted = AcceptedFourInline(words + 2 * taken);
        const int count = __builtin_popcount(static_cast<unsigned>(accepted));
        if (count >= wanted)
            break; // the last wanted attempt is among these four
        wanted -= count;
    }
    return taken + SkipPairsPortable(words + 2 * taken, pairs - taken, wanted);
}

int AcceptedFourPortable(const std::uint32_t* words)
{
    int mask = 0;
    for (int i = 0; i < 4; ++i)
        if (AcceptsPair(TemperWord(words[2 * i]), TemperWord(words[2 * i + 1])))
            mask |= 1 << i;
    return mask;
}

__attribute__((target("avx2"))) int AcceptedFourAvx2(const std::uint32_t* words)
{
    return AcceptedFourInline(words);
}

void PolarDeviatesPortable(const double* x1, const double* s, const double* logs, double* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::sqrt(logs[i] * -2.0 / s[i]) * x1[i];
}

__attribute__((target("avx2"))) void PolarDeviatesAvx2(const double* x1, const double* s, const double* logs,
                                                       double* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d quotient = _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(logs + i), _mm256_set1_pd(-2.0)),
                                               _mm256_loadu_pd(s + i));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_sqrt_pd(quotient), _mm256_loadu_pd(x1 + i)));
    }
    PolarDeviatesPortable(x1 + i, s + i, logs + i, out + i, n - i);
}

TwistFn BestTwist()
{
    static const TwistFn best = __builtin_cpu_supports("avx2") ? TwistAvx2 : TwistPortable;
    return best;
}

SkipPairsFn BestSkipPairs()
{
    static const SkipPairsFn best = __builtin_cpu_supports("avx2") ? SkipPairsAvx2 : SkipPairsPortable;
    return best;
}

AcceptedFourFn BestAcceptedFour()
{
    static const AcceptedFourFn best = __builtin_cpu_supports("avx2") ? AcceptedFourAvx2 : AcceptedFourPortable;
    return best;
}

PolarDeviatesFn BestPolarDeviates()
{
    static const PolarDeviatesFn best = __builtin_cpu_supports("avx2") ? PolarDeviatesAvx2 : PolarDeviatesPortable;
    return best;
}
