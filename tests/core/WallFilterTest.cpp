/*
 * Checks the FIR design used for wall reflections and the room model's family of wall filters
 * built from it. ComplexFFT and InverseRealFFT are compared with direct DFT sums. DesignFIR is
 * compared with a double-precision cosine-sum reference built from its breakpoint rules.
 * CRoomModel::SetBandGains is checked through the count, length, exact taps and measured response
 * of the filters it builds from band gains. GetWallFilter is checked to copy the first-order
 * filter into both ears of a CHRIR, or to give silence when there is none.
 */
#include "engine/CHRIR.h"
#include "engine/CRoomModel.h"
#include "engine/FirDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {
constexpr double kPi = 3.141592653589793;
// Octave centres in Hz, passed as the band frequencies of a seven-band table.
const float kOctaves[7] = {125, 250, 500, 1000, 2000, 4000, 8000};

// The curve sampled on the grid: a plain transcription of the segment rules.
std::vector<double> Curve(int grid, std::vector<float> f, const std::vector<float>& g)
{
    const int points = static_cast<int>(f.size());
    // f is taken by value, so forcing the ends to 0 and 1 here leaves the caller's vector alone,
    // unlike DesignFIR.
    f[0] = 0.0f;
    f[points - 1] = 1.0f;
    // Integer division: for grid 512 a jump ramp spans 20 grid steps.
    const int ramp = grid / 25;
    std::vector<double> curve(grid + 1, 0.0);
    curve[0] = g[0];
    int end = 0;
    for (int i = 0; i + 1 < points; ++i) {
        // Two equal frequencies mark a jump, drawn as a ramp of width ramp centred on the previous
        // end: a jump at 0.2 on grid 512 has end int(102.4) = 102, so start = ceil(92) = 92 and
        // stop = 112.
        const bool jump = f[i + 1] == f[i];
        const int start = jump ? static_cast<int>(std::ceil(end - ramp / 2.0)) : end;
        const int stop = jump ? start + ramp : static_cast<int>(grid * f[i + 1]);
        // Segments that would leave the grid are skipped. With f = {0, 0.3, 1, 1, 1} the jumps at
        // 1 would run from 502 to 522 and from 512 to 532, so both are dropped and curve[512]
        // keeps the 0.99 of the segment ending at 1.
        if (start >= 0 && stop <= grid && start <= stop)
            for (int j = start; j <= stop; ++j) {
                // A zero-width segment sets its one point to g[i]. Both t and the stored value are
                // rounded through float.
                const double t = stop == start ? 0.0 : static_cast<float>(double(j - start) / (stop - start));
                curve[j] = static_cast<float>((1 - t) * g[i] + t * g[i + 1]);
            }
        end = stop;
    }
    return curve;
}

// The windowed zero-phase taps evaluated directly as cosine sums in double precision.
std::vector<double> ReferenceDesign(int taps, const std::vector<float>& f, const std::vector<float>& g)
{
    const int grid = 512;
    const std::vector<double> curve = Curve(grid, f, g);
    // taps is odd, so taps = 2h + 1: 65 taps give h = 32 and indices -32 to 32.
    const int h = (taps - 1) / 2;
    std::vector<double> out(taps);
    for (int i = -h; i <= h; ++i) {
        // The end points enter with weight 1/(4·grid) and no cosine factor, and the top one uses
        // g.back() rather than curve[grid].
        double sum = (curve[0] + g.back()) / (4.0 * grid);
        for (int k = 1; k < grid; ++k)
            sum += curve[k] * std::cos(kPi * i * k / grid) / grid;
        // Hamming window over the taps: 1 at the middle tap (i = 0 gives 0.54 + 0.46) and 0.08 at
        // both ends.
        const double w = 0.54 - 0.46 * std::cos(2 * kPi * (h + i) / (taps - 1));
        out[h + i] = sum * w;
    }
    return out;
}

// Magnitude of the filter's frequency response at f Hz.
double Magnitude(const float* taps, int n, double f, double rate)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(taps[i]) * std::polar(1.0, -2 * kPi * f / rate * i);
    return std::abs(sum);
}

TEST(WallFilter, ComplexFFTIsTheUnnormalisedDFT)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    // The expected values use e^(+sign·2πi·jk/n) with no 1/n, so both transform directions are
    // checked unscaled.
    for (int sign : {1, -1}) {
        const int n = 64;
        std::vector<std::complex<double>> x(n);
        // Interleaved real and imaginary parts, the layout ComplexFFT works on in place.
        std::vector<double> data(2 * n);
        for (int j = 0; j < n; ++j) {
            x[j] = {u(rng), u(rng)};
            data[2 * j] = x[j].real();
            data[2 * j + 1] = x[j].imag();
        }
        ComplexFFT(n, data.data(), sign);
        for (int k = 0; k < n; ++k) {
            std::complex<double> expected = 0.0;
            for (int j = 0; j < n; ++j)
                expected += x[j] * std::polar(1.0, sign * 2 * kPi * j * k / n);
            EXPECT_NEAR(data[2 * k], expected.real(), 1e-5) << k;
            EXPECT_NEAR(data[2 * k + 1], expected.imag(), 1e-5) << k;
        }
    }
}

TEST(WallFilter, InverseRealFFTRestoresTheSequenceTimesHalfItsLength)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    const int bins = 32;
    const int n = 2 * bins;
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    // Packed spectrum with the kernel e^(+2 pi i j k / n): bin 0 and bin n / 2 share pair 0.
    std::vector<double> data(n);
    // A real input gives real bins 0 and 32, so only their real parts are stored, together in pair
    // 0. Bins 1 to 31 fill pairs 1 to 31.
    for (int k = 0; k <= bins; ++k) {
        std::complex<double> bin = 0.0;
        for (int j = 0; j < n; ++j)
            bin += x[j] * std::polar(1.0, 2 * kPi * j * k / n);
        if (k == 0)
            data[0] = bin.real();
        else if (k == bins)
            data[1] = bin.real();
        else {
            data[2 * k] = bin.real();
            data[2 * k + 1] = bin.imag();
        }
    }
    // The inverse comes back scaled by bins, so with 32 pairs each sample is expected times 32.
    InverseRealFFT(data.data(), bins);
    for (int j = 0; j < n; ++j)
        EXPECT_NEAR(data[j], x[j] * bins, 1e-4) << j;
}

TEST(WallFilter, DesignMatchesDirectCosineSumsToFloatPrecision)
{
    struct Case {
        std::vector<float> f;
        std::vector<float> g;
    };
    const Case cases[] = {
        {{0, 0.1f, 0.4f, 1}, {0.8f, 0.7f, 0.3f, 0}},
        {{0, 0.2f, 0.2f, 0.6f, 1}, {1.0f, 0.9f, 0.2f, 0.5f, 0}},  // a jump at 0.2
        {{0, 0.3f, 1, 1, 1}, {0.5f, 0.5f, 0.99f, 0.4f, 0}},       // points landing on 1; the last ramp is skipped
    };
    for (const Case& c : cases) {
        for (int order : {64, 65, 30}) {
            // A copy, because DesignFIR rewrites the end frequencies in the array it is given.
            std::vector<float> f = c.f;
            // order | 1 makes the length odd: 64 gives 65, 65 stays 65, 30 gives 31. One extra
            // slot preset to -7 catches writes past the last tap.
            std::vector<float> out((order | 1) + 1, -7.0f);
            const int n = DesignFIR(order, f.data(), c.g.data(), static_cast<int>(f.size()), out.data());
            ASSERT_EQ(n, order | 1);
            EXPECT_EQ(out[n], -7.0f); // nothing written past the taps
            const std::vector<double> expected = ReferenceDesign(n, c.f, c.g);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(out[i], expected[i], 2e-6) << order << " tap " << i;
                // Exact equality: the zero-phase design must come out symmetric bit for bit, not
                // only to within tolerance.
                EXPECT_EQ(out[i], out[n - 1 - i]) << "symmetric about the middle tap";
            }
        }
    }
}

TEST(WallFilter, DesignSetsTheEndFrequenciesInTheCallersArray)
{
    float f[3] = {0.3f, 0.5f, 0.7f};
    const float g[3] = {1, 1, 1};
    float out[65];
    // The values 0.3 and 0.7 at the ends are overwritten in place.
    DesignFIR(64, f, g, 3, out);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[2], 1.0f);
}

TEST(WallFilter, SevenOctavesAtHalfGiveTwelveFiltersHalvingPerReflection)
{
    CRoomModel room;
    const float gains[7] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    room.SetBandGains(7, kOctaves, gains);
    // Filter 0 plus 11 reflection orders. Gains of 0.5 per reflection fall to 0.5^11 ≈ 0.00049 at
    // the last filter kept.
    ASSERT_EQ(room.wallFilterCount, 12);
    ASSERT_EQ(room.wallFilterLength, 65);
    // Filter 0 is a unit impulse at tap 0, not at the middle tap.
    EXPECT_EQ(room.wallFilter[0][0], 1.0f);
    for (int i = 1; i < 65; ++i)
        EXPECT_EQ(room.wallFilter[0][i], 0.0f);
    for (int k = 1; k < 12; ++k) {
        // Measured at 1000 Hz, one of the band points, at a 44100 Hz rate. Filter k should reach
        // 0.5^k to within 3 percent.
        const double magnitude = Magnitude(room.wallFilter[k], 65, 1000.0, 44100.0);
        EXPECT_NEAR(magnitude, std::pow(0.5, k), 0.03 * std::pow(0.5, k)) << "filter " << k;
    }
}

TEST(WallFilter, FamilyEndsAtTheAudibilityFloorOrAtEighty)
{
    struct Case {
        float first;
        float others;
        int count;
    };
    // All gains 0: every tap of filter 1 is 0. A first band of 1 keeps 0 Hz from decaying.
    const Case cases[] = {{0.0f, 0.0f, 1}, {1.0f, 0.5f, 80}, {1.5f, 2.0f, 80}};
    for (const Case& c : cases) {
        CRoomModel room;
        float gains[7];
        std::fill(gains, gains + 7, c.others);
        gains[0] = c.first;
        room.SetBandGains(7, kOctaves, gains);
        EXPECT_EQ(room.wallFilterCount, c.count) << c.first;
    }
}

TEST(WallFilter, BandGainsAboveTheCeilingAreUsedAt099)
{
    // A flat table at 0.99 and one at 1.2 (clamped to 0.99 at the band points, 1.2 at 0 Hz only
    // through the first band) differ only near 0 Hz.
    CRoomModel clamped, reference;
    float high[7], flat[7];
    // All band gains at 1.2, above the 0.99 ceiling.
    std::fill(high, high + 7, 1.2f);
    std::fill(flat, flat + 7, 0.99f);
    high[0] = 0.99f; // the 0 Hz point takes the first gain unclamped: keep it equal
    clamped.SetBandGains(7, kOctaves, high);
    reference.SetBandGains(7, kOctaves, flat);
    // Clamping must also yield a family of the same length, before the taps are compared.
    ASSERT_EQ(clamped.wallFilterCount, reference.wallFilterCount);
    for (int k = 0; k < clamped.wallFilterCount; ++k)
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(clamped.wallFilter[k][i], reference.wallFilter[k][i]);
}

TEST(WallFilter, BandsAtOrAboveNyquistLandOnTheTopPoint)
{
    CRoomModel above, at;
    const float g[2] = {0.6f, 0.3f};
    // 30000 Hz lies above the 22050 Hz of the other table. The test expects both to map to the top
    // frequency point.
    const float fa[2] = {1000, 30000};
    const float fb[2] = {1000, 22050};
    above.SetBandGains(2, fa, g);
    at.SetBandGains(2, fb, g);
    ASSERT_EQ(above.wallFilterCount, at.wallFilterCount);
    // k starts at 1: filter 0 is the same impulse in both.
    for (int k = 1; k < above.wallFilterCount; ++k)
        for (int i = 0; i < 65; ++i)
            ASSERT_EQ(above.wallFilter[k][i], at.wallFilter[k][i]);
}

TEST(WallFilter, GetWallFilterCopiesTheFirstOrderFilterIntoBothEars)
{
    CRoomModel room;
    const float gains[7] = {0.7f, 0.6f, 0.5f, 0.5f, 0.4f, 0.3f, 0.2f};
    room.SetBandGains(7, kOctaves, gains);
    CHRIR out;
    // A nonzero delay is preset so the test can see GetWallFilter reset both delays.
    out.leftDelay = 3.0f;
    EXPECT_EQ(room.GetWallFilter(&out), 65);
    ASSERT_EQ(out.count, 65);
    EXPECT_EQ(out.leftDelay, 0.0f);
    EXPECT_EQ(out.rightDelay, 0.0f);
    for (int i = 0; i < 65; ++i) {
        // Index 1, the first-order reflection, not the impulse in filter 0.
        EXPECT_EQ(out.left[i], room.wallFilter[1][i]);
        EXPECT_EQ(out.right[i], room.wallFilter[1][i]);
    }
}

TEST(WallFilter, WithoutAFirstOrderFilterAReflectionIsSilent)
{
    // No band table at all, and a table whose first-order filter fell below the floor.
    CRoomModel none, dropped;
    const float zeros[7] = {};
    dropped.SetBandGains(7, kOctaves, zeros);
    // All-zero gains keep only filter 0, so there is no first-order filter to copy.
    ASSERT_EQ(dropped.wallFilterCount, 1);
    struct Case {
        CRoomModel* room;
        int taps;
    };
    // Without a band table the silence is one tap long. With a dropped first-order filter it has
    // the 65-tap design length.
    for (const Case& c : {Case{&none, 1}, Case{&dropped, 65}}) {
        CHRIR out;
        EXPECT_EQ(c.room->GetWallFilter(&out), c.taps);
        ASSERT_EQ(out.count, c.taps);
        for (int i = 0; i < c.taps; ++i) {
            EXPECT_EQ(out.left[i], 0.0f);
            EXPECT_EQ(out.right[i], 0.0f);
        }
    }
}
} // namespace
