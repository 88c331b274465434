/*
 * These are the generator's bulk kernels, each in a scalar form and an AVX2 form. They twist the
 * 624-word state and turn pairs of tempered words into polar-method attempts. They can skip
 * attempts up to a wanted count, collect the accepted attempts' coordinates, and compute
 * logarithms and deviates. The AVX2 forms do the bulk four or eight lanes at a time and hand any
 * remainder to the scalar form. BestRandomKernels picks one set once, by the CPU's AVX2 support.
 */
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
    // Takes the top bit from the word and the low 31 bits from its successor. The partner's low
    // bit decides whether kMatrix is mixed in.
    const std::uint32_t y = (word & kUpper) | (partner & kLower);
    return far ^ (y >> 1) ^ ((partner & 1u) ? kMatrix : 0u);
}

double Coordinate(std::uint32_t u)
{
    // This maps u into [-1, 1): 0 gives -1.0, 2^31 gives 0.0, and 2^32 - 1 gives just under 1.
    return u * 2.3283064365386963e-10 * 2.0 - 1.0;
}

__attribute__((target("avx2"))) inline void TwistEight(std::uint32_t* state, int j, const std::uint32_t* far)
{
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(kUpper));
    const __m256i one = _mm256_set1_epi32(1);
    // Both loads happen before the store, so b holds the old words j+1 .. j+8, as the ordered loop
    // reads them.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + j + 1));
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far));
    const __m256i y = _mm256_or_si256(_mm256_and_si256(a, upper), _mm256_andnot_si256(upper, b));
    // Lanes whose partner word is odd get all ones, which selects kMatrix as in TwistWord.
    const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(b, one), one);
    const __m256i matrix = _mm256_and_si256(odd, _mm256_set1_epi32(static_cast<int>(kMatrix)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + j),
                        _mm256_xor_si256(_mm256_xor_si256(f, _mm256_srli_epi32(y, 1)), matrix));
}

// Four pairs of untempered words as attempts: bit i set when attempt i is accepted, with each
// attempt's first coordinate and squared radius scaled by 2^31 and 2^62.
__attribute__((target("avx2"))) inline int AttemptsFour(const std::uint32_t* words, __m256d& x1, __m256d& s)
{
    // The four pairs are eight words. These four steps are TemperWord applied to each lane.
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 11));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 7), _mm256_set1_epi32(static_cast<int>(0x9D2C5680u))));
    y = _mm256_xor_si256(y, _mm256_and_si256(_mm256_slli_epi32(y, 15), _mm256_set1_epi32(static_cast<int>(0xEFC60000u))));
    y = _mm256_xor_si256(y, _mm256_srli_epi32(y, 18));
    // u x 2^-31 - 1 is (u - 2^31) x 2^-31 exactly; the squares and the sum round as the scalar
    // form's do, scaled by 2^62, which changes no rounding.
    y = _mm256_xor_si256(y, _mm256_set1_epi32(static_cast<int>(kUpper)));
    // The first word of each pair goes to the low half and the second to the high half, so lane i
    // of x1 and lane i of x2 belong to attempt i.
    y = _mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    x1 = _mm256_cvtepi32_pd(_mm256_castsi256_si128(y));
    const __m256d x2 = _mm256_cvtepi32_pd(_mm256_extracti128_si256(y, 1));
    // The sum is x2² + x1², in the same order as the scalar form, so the rounding matches.
    s = _mm256_add_pd(_mm256_mul_pd(x2, x2), _mm256_mul_pd(x1, x1));
    // 2^62 is 1.0 under the 2^62 scale, so this is the scalar test s < 1.
    const __m256d inside = _mm256_cmp_pd(s, _mm256_set1_pd(4611686018427387904.0), _CMP_LT_OQ); // 2^62
    const __m256d offCentre = _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_NEQ_OQ);
    return _mm256_movemask_pd(_mm256_and_pd(inside, offCentre));
}

__attribute__((target("avx2"))) inline int AcceptedFourInline(const std::uint32_t* words)
{
    __m256d x1;
    __m256d s;
    return AttemptsFour(words, x1, s);
}
} // namespace

// An attempt is rejected at the exact centre or on or outside the unit circle. The inputs must
// already be tempered.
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
    // There are 227 words (624 − 397) whose far word lies ahead, still old.
    for (; j < kN - kM; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM]);
    // From word 227 on, the far word is j − 227, which has already been renewed this pass.
    for (; j < kN - 1; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM - kN]);
    // The last word pairs with state[0], already renewed, and with state[396].
    state[kN - 1] = TwistWord(state[kN - 1], state[0], state[kM - 1]);
}

__attribute__((target("avx2"))) void TwistAvx2(std::uint32_t* state)
{
    // Eight words at a time read partners that are still old (j + 1 .. j + 8) and far words that
    // are old below 227 and already renewed from there on, as the ordered loop does.
    int j = 0;
    // Blocks at j = 0 .. 216 cover words 0 .. 223, and the scalar loop finishes words 224 .. 226.
    // Each block's far words start 397 ahead, so its own store never touches them.
    for (; j + 8 <= kN - kM; j += 8)
        TwistEight(state, j, state + j + kM);
    for (; j < kN - kM; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM]);
    // Blocks at j = 227 .. 611 cover words up to 618, and the scalar loop does 619 .. 622. The
    // partner loads reach at most word 619.
    for (; j + 8 <= kN - 1; j += 8)
        TwistEight(state, j, state + j + kM - kN);
    for (; j < kN - 1; ++j)
        state[j] = TwistWord(state[j], state[j + 1], state[j + kM - kN]);
    state[kN - 1] = TwistWord(state[kN - 1], state[0], state[kM - 1]);
}

int SkipPairsPortable(const std::uint32_t* words, int pairs, long long& wanted)
{
    int taken = 0;
    // If wanted is already zero or below, nothing is taken and 0 is returned.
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
        // For example, with wanted 3 and mask 1011, count is 3, so the loop stops. The scalar pass
        // then takes these four pairs one by one and stops right after lane 3. With wanted zero or
        // below, the loop breaks at once.
        if (count >= wanted)
            break; // the last wanted attempt is among these four
        wanted -= count;
    }
    // The scalar pass starts at the block that holds the last wanted attempt, or at the leftover
    // pairs.
    return taken + SkipPairsPortable(words + 2 * taken, pairs - taken, wanted);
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
        // This uses the scalar form's operations in its order: multiply by −2, divide by s, square
        // root, multiply by x1.
        const __m256d quotient = _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(logs + i), _mm256_set1_pd(-2.0)),
                                               _mm256_loadu_pd(s + i));
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_sqrt_pd(quotient), _mm256_loadu_pd(x1 + i)));
    }
    PolarDeviatesPortable(x1 + i, s + i, logs + i, out + i, n - i);
}

void NearLogsPortable(const double* s, double* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log(s[i]);
}

__attribute__((target("avx2"))) void NearLogsAvx2(const double* s, double* out, int n)
{
    // s = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh f, f = (m - 1) / (m + 1), |f| < 0.172,
    // by its series to f^17 (the rest is below 1e-16 of ln m).
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256i mantissa = _mm256_set1_epi64x(0x000FFFFFFFFFFFFFLL);
    const __m256i unitExponent = _mm256_set1_epi64x(0x3FF0000000000000LL);
    const double inverseOdd[] = {1.0 / 17, 1.0 / 15, 1.0 / 13, 1.0 / 11, 1.0 / 9, 1.0 / 7, 1.0 / 5, 1.0 / 3};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i bits = _mm256_castpd_si256(_mm256_loadu_pd(s + i));
        // Keeping s's mantissa under the exponent of 1.0 gives m in [1, 2).
        __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, mantissa), unitExponent));
        const __m256d high = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GT_OQ);
        // Halving m when it is above √2 brings it into the series' range. For example, s = 0.75
        // gives m = 1.5, which becomes 0.75.
        m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), high);
        const __m256i biased = _mm256_srli_epi64(bits, 52);
        // Since s is positive, each biased exponent fits the low 32 bits of its lane. The permute
        // packs the four into one 128-bit vector for conversion.
        const __m128i low = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(biased, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
        // For the halved lanes, e gains 1. In the s = 0.75 example, e = −1 + 1 = 0.
        const __m256d e = _mm256_add_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(low), _mm256_set1_pd(1023.0)),
                                        _mm256_and_pd(high, one));
        const __m256d f = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
        const __m256d z = _mm256_mul_pd(f, f);
        // Horner's scheme in z gives p = 1 + z/3 + z²/5 + … + z⁸/17, so 2f·p is ln m.
        __m256d p = _mm256_set1_pd(inverseOdd[0]);
        for (int k = 1; k < 8; ++k)
            p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(inverseOdd[k]));
        p = _mm256_add_pd(_mm256_mul_pd(p, z), one);
        const __m256d lnM = _mm256_mul_pd(_mm256_add_pd(f, f), p);
        _mm256_storeu_pd(out + i, _mm256_add_pd(_mm256_mul_pd(e, _mm256_set1_pd(0.6931471805599453)), lnM));
    }
    // The leftover values use std::log, so they are exact to the library's log.
    NearLogsPortable(s + i, out + i, n - i);
}

int AcceptedAttemptsPortable(const std::uint32_t* words, int pairs, int room, double* x1, double* s, int* through)
{
    int kept = 0;
    // The loop stops as soon as room attempts are kept, so later pairs are left unscanned.
    for (int pair = 0; pair < pairs && kept < room; ++pair) {
        const double x = Coordinate(TemperWord(words[2 * pair]));
        const double y = Coordinate(TemperWord(words[2 * pair + 1]));
        const double squared = y * y + x * x;
        if (squared == 0.0 || squared >= 1.0)
            continue;
        x1[kept] = x;
        s[kept] = squared;
        // This is the 1-based count of pairs scanned through this one. For example, an acceptance
        // at pair 0 records 1.
        through[kept] = pair + 1;
        ++kept;
    }
    return kept;
}

namespace {
// For each mask of four lanes, the lanes kept, in order, as pairs of 32-bit indices (a double
// is two of them), padded with lane 0.
struct CompressTable {
    // Each row is 32 bytes and the table is 32-byte aligned, so the aligned load below is valid
    // for every mask.
    alignas(32) std::int32_t index[16][8];
    CompressTable()
    {
        // For example, mask 0101 keeps lanes 0 and 2, which gives the row {0, 1, 4, 5, 0, 1, 0,
        // 1}.
        for (int mask = 0; mask < 16; ++mask) {
            int n = 0;
            for (int lane = 0; lane < 4; ++lane)
                if ((mask & (1 << lane)) != 0) {
                    index[mask][2 * n] = 2 * lane;
                    index[mask][2 * n + 1] = 2 * lane + 1;
                    ++n;
                }
            for (; n < 4; ++n) {
                index[mask][2 * n] = 0;
                index[mask][2 * n + 1] = 1;
            }
        }
    }
};

const CompressTable kCompress;
} // namespace

__attribute__((target("avx2"))) int AcceptedAttemptsAvx2(const std::uint32_t* words, int pairs, int room,
                                                         double* x1, double* s, int* through)
{
    // Kept lanes are packed to the front of each vector and stored whole: the arrays have room
    // for four more values than are kept.
    int kept = 0;
    int pair = 0;
    // Each step stores four whole lanes, so the loop runs only while four more fit within room.
    // The scalar form then fills the rest exactly.
    for (; pair + 4 <= pairs && kept + 4 <= room; pair += 4) {
        __m256d x;
        __m256d squared;
        const int mask = AttemptsFour(words + 2 * pair, x, squared);
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompress.index[mask]));
        x = _mm256_mul_pd(x, _mm256_set1_pd(4.656612873077393e-10));                // 2^-31
        squared = _mm256_mul_pd(squared, _mm256_set1_pd(2.168404344971009e-19)); // 2^-62
        // The permute moves 32-bit halves, and the index pairs keep each double whole. Lanes past
        // the kept count hold copies of lane 0, which the next store overwrites.
        _mm256_storeu_pd(x1 + kept, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), order)));
        _mm256_storeu_pd(s + kept, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(squared), order)));
        // The pair numbers sit in the even 32-bit slots, so the same order row picks them as it
        // picks doubles. The next permute then gathers the even slots into four ints.
        const __m256i lanes = _mm256_setr_epi32(pair + 1, 0, pair + 2, 0, pair + 3, 0, pair + 4, 0);
        const __m256i picked = _mm256_permutevar8x32_epi32(lanes, order);
        const __m128i packed = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(picked, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(through + kept), packed);
        kept += __builtin_popcount(static_cast<unsigned>(mask));
    }
    const int rest = AcceptedAttemptsPortable(words + 2 * pair, pairs - pair, room - kept, x1 + kept, s + kept, through + kept);
    // The scalar form counts pairs from its own start. For example, its count of 2 after pair = 8
    // becomes 10.
    for (int i = kept; i < kept + rest; ++i)
        through[i] += pair;
    return kept + rest;
}

const RandomKernels& BestRandomKernels()
{
    // A static local is set up once, thread-safely, at the first call, so every caller gets the
    // same set.
    static const RandomKernels best = __builtin_cpu_supports("avx2")
        ? RandomKernels{TwistAvx2, SkipPairsAvx2, PolarDeviatesAvx2, NearLogsAvx2, AcceptedAttemptsAvx2}
        : RandomKernels{TwistPortable, SkipPairsPortable, PolarDeviatesPortable, NearLogsPortable,
                        AcceptedAttemptsPortable};
    return best;
}
