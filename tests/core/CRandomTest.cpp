/*
 * Checks CRandom, a Mersenne Twister whose 624 state words, remaining count left and cursor next
 * are public. It is compared with std::mt19937 loaded with the same words, and its polar-method
 * Gaussian is checked too. SkipGaussian, the bulk SkipGaussians and CDeviateStream must leave the
 * generator on exactly the words and position that one Gaussian draw at a time would, so skips and
 * draws can be mixed. The AVX2 kernels must equal their portable forms on machines that run AVX2.
 * Gaussian takes a mean and a deviation except in ORVANTA_SERVER builds, where it takes none.
 */
#include "engine/CDeviateStream.h"
#include "engine/CRandom.h"
#include "engine/RandomKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace {
// An independent MT19937 (the standard library's) loaded with the same 624 state words.
std::mt19937 ReferenceFrom(const CRandom& r)
{
    // Writing the words in order and extracting them sets the reference's state, so both
    // generators continue from identical words, and each one's first draw regenerates.
    std::stringstream words;
    for (int j = 0; j < 624; ++j)
        words << r.state[j] << ' ';
    std::mt19937 reference;
    words >> reference;
    return reference;
}

TEST(CRandom, SeedingUsesMultiplier69069AndForcesOddSeed)
{
    CRandom r;
    // Seed 1 fills each word with the previous one times 69069, wrapped to 32 bits: 1, then 69069,
    // then 69069 squared, 4770526761, less 2^32, which is 475559465. left is 0, so the first Next
    // must regenerate.
    r.Seed(1);
    EXPECT_EQ(r.state[0], 1u);
    EXPECT_EQ(r.state[1], 69069u);
    EXPECT_EQ(r.state[2], 475559465u);
    EXPECT_EQ(r.left, 0);

    // 4356 and 4357 give one stream because an even seed is made odd before use.
    CRandom even, odd;
    even.Seed(4356);
    odd.Seed(4357);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(even.Next(), odd.Next());
}

TEST(CRandom, MatchesStandardMersenneTwisterAcrossRegenerations)
{
    CRandom r;
    r.Seed(4357);
    std::mt19937 reference = ReferenceFrom(r);
    // Three full regenerations plus five draws, so the twist is checked repeatedly and not only
    // for the first block.
    for (int i = 0; i < 3 * 624 + 5; ++i)
        ASSERT_EQ(r.Next(), reference()) << "draw " << i;
}

TEST(CRandom, FirstDrawRegeneratesThenWalksTheState)
{
    CRandom r;
    r.Seed(12345);
    r.Next();
    // The first draw regenerates and hands out word 0, leaving 623 words and the cursor on word 1.
    EXPECT_EQ(r.left, 623);
    EXPECT_EQ(r.next, r.state + 1);
    for (int i = 0; i < 623; ++i)
        r.Next();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.next, r.state + 624);
    r.Next(); // the 625th draw regenerates
    EXPECT_EQ(r.left, 623);
    EXPECT_EQ(r.next, r.state + 1);
}

double Uniform(std::uint32_t u)
{
    // This mapping must equal CRandom's own bit for bit, since the Gaussian is compared with
    // ASSERT_EQ.
    return u * 2.3283064365386963e-10 * 2.0 - 1.0;
}

TEST(CRandom, GaussianIsThePolarMethodOnTheFirstCoordinate)
{
    CRandom r;
    r.Seed(99);
    std::mt19937 reference = ReferenceFrom(r);
    for (int i = 0; i < 200; ++i) {
        double x1 = 0.0, s = 0.0;
        // Each attempt takes two words. A pair outside the open unit disc, or at its centre, is
        // rejected and costs two more. Only the first coordinate, scaled by sqrt(-2 ln s / s), is
        // returned, and the second is dropped rather than kept for the next call.
        do {
            x1 = Uniform(reference());
            const double x2 = Uniform(reference());
            s = x2 * x2 + x1 * x1;
        } while (s == 0.0 || s >= 1.0);
        const double factor = std::sqrt(std::log(s) * -2.0 / s);
#ifdef ORVANTA_SERVER
        ASSERT_EQ(r.Gaussian(), factor * x1);
#else
        ASSERT_EQ(r.Gaussian(0.25, 3.0), 0.25 + 3.0 * factor * x1);
#endif
    }
}

TEST(CRandom, GaussianHasUnitVariance)
{
    // The generator is left unseeded. The tolerances on the mean and the mean square over 200000
    // draws hold for any starting state.
    CRandom r;
    double sum = 0.0, sumSquares = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
#ifdef ORVANTA_SERVER
        const double g = r.Gaussian();
#else
        const double g = r.Gaussian(0.0, 1.0);
#endif
        sum += g;
        sumSquares += g * g;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(sumSquares / n, 1.0, 0.02);
}

TEST(CRandom, SkipGaussianMovesOnExactlyLikeADraw)
{
    CRandom drawn, skipped;
    drawn.Seed(12345);
    skipped.Seed(12345);
    // Enough draws to cross several regenerations and many rejected pairs.
    for (int i = 0; i < 5000; ++i) {
#ifdef ORVANTA_SERVER
        drawn.Gaussian();
#else
        drawn.Gaussian(0.0, 1.0);
#endif
        // The skip must pass over the same rejected pairs as the draw, so left and the cursor
        // offset agree after every step and the outputs match afterwards.
        skipped.SkipGaussian();
        ASSERT_EQ(drawn.left, skipped.left) << i;
        ASSERT_EQ(drawn.next - drawn.state, skipped.next - skipped.state) << i;
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(drawn.Next(), skipped.Next());
}
} // namespace

namespace {
// Hides the two Gaussian signatures so the tests below read the same in both builds.
double Drawn(CRandom& r)
{
#ifdef ORVANTA_SERVER
    return r.Gaussian();
#else
    return r.Gaussian(0.0, 1.0);
#endif
}

// Same place in the same words: the representation of the position, not only the outputs.
void ExpectSamePlace(const CRandom& a, const CRandom& b, const char* what)
{
    EXPECT_EQ(a.left, b.left) << what;
    EXPECT_EQ(a.next - a.state, b.next - b.state) << what;
    // Cursor offsets are compared rather than pointers, because each generator's next points into
    // its own array.
    EXPECT_TRUE(std::equal(a.state, a.state + 624, b.state)) << what;
}

// Bulk skips, from starts at both word parities and across regenerations, and a stream of
// deviates with skips between them, against one draw at a time; a copy continues on its own
// words.
TEST(CRandom, BulkDrawsMatchOneAtATime)
{
    // Starts 0 and 1 differ in word parity, 623 leaves one word before a regeneration, and 700
    // begins inside the second block.
    for (int start : {0, 1, 2, 623, 700}) {
        // 312 pairs use up the 624 words of one block, so 311, 312 and 313 land just before, on
        // and just past a regeneration. A count of 0 must change nothing.
        for (long long count : {0LL, 1LL, 3LL, 311LL, 312LL, 313LL, 4999LL}) {
            CRandom one, bulk;
            one.Seed(777);
            bulk.Seed(777);
            for (int i = 0; i < start; ++i) {
                one.Next();
                bulk.Next();
            }
            for (long long i = 0; i < count; ++i)
                one.SkipGaussian();
            bulk.SkipGaussians(count);
            ExpectSamePlace(one, bulk, "skip");
        }
        CRandom one, streamed;
        one.Seed(31337);
        streamed.Seed(31337);
        for (int i = 0; i < start; ++i) {
            one.Next();
            streamed.Next();
        }
        {
            // The stream reads ahead on streamed's words. After Settle and the end of its scope,
            // streamed must stand where one stands after drawing one deviate at a time.
            CDeviateStream stream(streamed);
            std::mt19937 plan(static_cast<unsigned>(start));
            for (int step = 0; step < 3000; ++step) {
                // About one step in four skips up to 699 deviates before the next deviate is read.
                const long long skip = plan() % 4 == 0 ? plan() % 700 : 0;
                for (long long i = 0; i < skip; ++i)
                    one.SkipGaussian();
                stream.Skip(skip);
                const double near = stream.Next();
                const double exact = Drawn(one);
                // Exact must match the one-at-a-time draw bit for bit, while Next may differ from
                // it by up to 1e-12.
                ASSERT_EQ(stream.Exact(), exact) << start << " " << step;
                ASSERT_NEAR(near, exact, 1e-12) << start << " " << step;
            }
            for (int i = 0; i < 57; ++i)
                one.SkipGaussian();
            stream.Skip(57);
            stream.Settle();
        }
        ExpectSamePlace(one, streamed, "stream");
        // The copy's cursor must point into its own array, so reseeding the original afterwards
        // cannot change what the copy draws.
        CRandom copy = streamed;
        const std::uint32_t expected = CRandom(streamed).Next();
        streamed.Seed(1); // the copy reads its own words, not the original's
        EXPECT_EQ(copy.Next(), expected);
    }
}
} // namespace

namespace {
// The AVX2 forms against the portable ones on the same words, where the CPU runs them.
TEST(RandomKernels, BulkFormsMatchThePortableOnes)
{
    // __builtin_cpu_supports is the GCC/Clang builtin that queries the running CPU.
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    CRandom r;
    r.Seed(2024);
    // One draw regenerates, so the kernels start from twisted words. Both copies take 625 words,
    // though only the first 624 are compared.
    r.Next();
    std::uint32_t a[625], b[625];
    std::copy(r.state, r.state + 625, a);
    std::copy(r.state, r.state + 625, b);
    TwistPortable(a);
    TwistAvx2(b);
    EXPECT_TRUE(std::equal(a, a + 624, b));

    for (long long wanted : {1LL, 7LL, 100LL, 400LL}) {
        // left and right are in-out counts. Both kernels must return the same value and leave the
        // same count behind.
        long long left = wanted, right = wanted;
        EXPECT_EQ(SkipPairsPortable(a, 311, left), SkipPairsAvx2(a, 311, right)) << wanted;
        EXPECT_EQ(left, right) << wanted;
    }
    for (int room : {1, 5, 64}) {
        double x1[68], s[68], y1[68], t[68];
        int through[68], past[68];
        // Reading from word 1 over 311 pairs, room caps how many accepted attempts are recorded.
        // Each array holds 68 entries, more than the largest room of 64.
        const int n = AcceptedAttemptsPortable(a + 1, 311, room, x1, s, through);
        ASSERT_EQ(AcceptedAttemptsAvx2(a + 1, 311, room, y1, t, past), n) << room;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(x1[i], y1[i]) << room << " " << i;
            ASSERT_EQ(s[i], t[i]) << room << " " << i;
            ASSERT_EQ(through[i], past[i]) << room << " " << i;
        }
        double exact[68], nearLog[68];
        // The vector logarithm is approximate: it must lie within 1e-13 of the exact one, relative
        // once the magnitude passes 1.
        NearLogsPortable(s, exact, n);
        NearLogsAvx2(s, nearLog, n);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(nearLog[i], exact[i], 1e-13 * std::max(1.0, std::fabs(exact[i]))) << i;
    }
    // These inputs sit near the ends of the open interval (0, 1), where an approximate logarithm
    // is most likely to drift.
    const double tiny[4] = {0x1p-62, 1e-10, 0.4999999, 0.9999999999};
    double exact[4], nearLog[4];
    NearLogsPortable(tiny, exact, 4);
    NearLogsAvx2(tiny, nearLog, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(nearLog[i], exact[i], 1e-13 * std::max(1.0, std::fabs(exact[i]))) << tiny[i];
}
} // namespace
