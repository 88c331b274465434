/*
 * Checks the spherical-head model's pieces against references. The complex helpers are compared
 * with std::complex, and the 512-point complex transform and 1024-point real inverse with direct
 * sums. The vector versions of the transform and of the ear spectra must match the plain code bit
 * for bit, and the response rotation's rounding is pinned. CSphericalHead::MakeHRIR is then tested
 * for physical behaviour (interaural delay, shadowing, symmetry), rebuilt exactly from the public
 * steps, and fixed by checksums of its outputs. The last test checks that responses a thread
 * reuses carry the bits of a fresh computation.
 */
#include "engine/CComplex.h"
#include "engine/CHRIR.h"
#include "engine/CSphericalHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {
constexpr double kPi = 3.141592653589793;
// Head radius in metres for every SphereTransferFunction call and path formula here; it must equal
// the radius MakeHRIR uses, since the composition test rebuilds MakeHRIR's output bit for bit with
// it.
constexpr double kRadius = 0.0875;

TEST(CComplex, OperationsAgreeWithStdComplex)
{
    const CComplex a(1.5f, -2.0f), b(-0.25f, 4.0f);
    const std::complex<double> ca(1.5, -2.0), cb(-0.25, 4.0);
    auto expectNear = [](CComplex z, std::complex<double> ref) {
        // The tolerance grows with the reference: 1e-6 absolute near zero, about 1e-6 relative for
        // large results such as the exponential.
        EXPECT_NEAR(z.re, ref.real(), 1e-6 * (1 + std::abs(ref)));
        EXPECT_NEAR(z.im, ref.imag(), 1e-6 * (1 + std::abs(ref)));
    };
    expectNear(ComplexAdd(a, b), ca + cb);
    expectNear(ComplexSubtract(a, b), ca - cb);
    expectNear(ComplexMultiply(a, b), ca * cb);
    expectNear(ComplexDivide(a, b), ca / cb);
    expectNear(ComplexConjugate(a), std::conj(ca));
    expectNear(ComplexExp(a), std::exp(ca));
    // Division by exactly zero must give 0+0i, not infinities or NaNs.
    const CComplex zero = ComplexDivide(a, CComplex(0.0f, 0.0f));
    EXPECT_EQ(zero.re, 0.0f);
    EXPECT_EQ(zero.im, 0.0f);
}

std::vector<float> RandomBuffer(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(1024);
    for (auto& x : v)
        x = u(rng);
    return v;
}

TEST(SphereTransforms, ComplexFFT512MatchesDirectSums)
{
    // sign is the exponent's sign. Output k is the unnormalised sum of x[n]·e^(sign·2πikn/512),
    // with complex values interleaved as re, im pairs in 1024 floats.
    for (int sign : {1, -1}) {
        const std::vector<float> input = RandomBuffer(7);
        std::vector<float> data = input;
        ComplexFFT512(data.data(), sign);
        // Bins 0, 255, 256 and 511 cover the ends and middle of the spectrum; 1 and 17 check
        // ordinary twiddles.
        for (int k : {0, 1, 17, 255, 256, 511}) {
            std::complex<double> sum = 0.0;
            for (int n = 0; n < 512; ++n)
                sum += std::complex<double>(input[2 * n], input[2 * n + 1]) *
                       std::polar(1.0, sign * 2.0 * kPi * k * n / 512.0);
            EXPECT_NEAR(data[2 * k], sum.real(), 1e-3) << sign << " " << k;
            EXPECT_NEAR(data[2 * k + 1], sum.imag(), 1e-3) << sign << " " << k;
        }
    }
}

TEST(SphereTransforms, ComplexFFT512Avx2MatchesThePlainTransformBitForBit)
{
    if (!SphereAvx2Supported())
        GTEST_SKIP() << "no AVX2";
    for (unsigned seed : {1u, 2u, 3u})
        for (int sign : {1, -1}) {
            std::vector<float> plain = RandomBuffer(seed);
            // Magnitudes far apart, so that roundings differ between orders of evaluation.
            for (int i = 0; i < 1024; i += 7)
                plain[i] *= 1e6f;
            std::vector<float> avx2 = plain;
            ComplexFFT512Plain(plain.data(), sign);
            ComplexFFT512Avx2(avx2.data(), sign);
            // memcmp rather than float equality, so a zero's sign and a NaN's payload must match
            // too.
            EXPECT_EQ(std::memcmp(plain.data(), avx2.data(), 1024 * sizeof(float)), 0) << seed << " " << sign;
        }
    // NaNs of both signs and infinities: the dispatching transform keeps the plain result's bits.
    std::vector<float> plain = RandomBuffer(4);
    plain[10] = std::numeric_limits<float>::quiet_NaN();
    plain[11] = -std::numeric_limits<float>::quiet_NaN();
    plain[300] = std::numeric_limits<float>::infinity();
    std::vector<float> dispatched = plain;
    ComplexFFT512Plain(plain.data(), -1);
    // The public entry point, which may pick either version at run time, is compared here rather
    // than the AVX2 one.
    ComplexFFT512(dispatched.data(), -1);
    EXPECT_EQ(std::memcmp(plain.data(), dispatched.data(), 1024 * sizeof(float)), 0);
}

TEST(SphereTransforms, InverseRealFFT1024GivesClosedFormSums)
{
    const std::vector<float> packed = RandomBuffer(11);
    std::vector<float> data = packed;
    InverseRealFFT1024(data.data());
    for (int n : {0, 1, 2, 100, 511, 512, 1000, 1023}) {
        // packed[0] holds the zero-frequency value and packed[1] the real Nyquist value, both at
        // half weight. Bins 1 to 511 add their real part after rotation by e^(−2πikn/1024), so the
        // transform is unnormalised. For odd n the Nyquist term enters with a minus sign.
        double x = (packed[0] + (n % 2 ? -1.0 : 1.0) * packed[1]) / 2.0;
        for (int k = 1; k < 512; ++k)
            x += (std::complex<double>(packed[2 * k], packed[2 * k + 1]) *
                  std::polar(1.0, -2.0 * kPi * k * n / 1024.0))
                     .real();
        EXPECT_NEAR(data[n], x, 1e-3) << n;
    }
}

TEST(SphereTransforms, InverseRealFFT1024RoundsItsTemporariesToFloat)
{
    // The unpacking step written plainly, each temporary forced through a float in memory; the
    // optimiser must not carry the unrounded values into the next expression either.
    const std::vector<float> packed = RandomBuffer(13);
    std::vector<float> expected = packed;
    float* d = expected.data();
    // The twiddle e^(iθk), θ = −π/512, is advanced by recurrence: wpr = cos θ − 1 and wpi = sin θ,
    // so wr, wi start at cos θ, sin θ for k = 1.
    const double theta = -kPi / 512;
    const double wpr = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta);
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    for (int k = 1; k < 256; ++k) {
        // Bin k is paired with its mirror 512 − k (floats 1024 − 2k). Each pass rewrites both, so
        // k stops at 255; bin 256 is its own mirror and stays as packed.
        const int i1 = 2 * k, i2 = i1 + 1, i3 = 1024 - i1, i4 = i3 + 1;
        // volatile makes each half-sum a stored float, so the double expressions below start from
        // rounded values, as InverseRealFFT1024 is required to.
        volatile float h1r = static_cast<float>(0.5 * (static_cast<double>(d[i1]) + d[i3]));
        volatile float h1i = static_cast<float>(0.5 * (static_cast<double>(d[i2]) - d[i4]));
        volatile float h2r = static_cast<float>(-0.5 * (static_cast<double>(d[i2]) + d[i4]));
        volatile float h2i = static_cast<float>(0.5 * (static_cast<double>(d[i1]) - d[i3]));
        d[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        d[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        d[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        d[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        const double w = wr;
        wr = w * wpr - wi * wpi + wr;
        wi = wi * wpr + w * wpi + wi;
    }
    // The zero-frequency and Nyquist values are folded into the first complex slot as their half
    // sum and half difference before the complex transform.
    const float dc = d[0];
    d[0] = static_cast<float>(0.5 * (static_cast<double>(dc) + d[1]));
    d[1] = static_cast<float>(0.5 * (static_cast<double>(dc) - d[1]));
    ComplexFFT512(d, -1);

    std::vector<float> data = packed;
    InverseRealFFT1024(data.data());
    // Vector equality compares every float exactly, so any change in rounding order fails.
    EXPECT_EQ(data, expected);
}

TEST(SphereTransforms, RotateResponseRoundsHalfAwayFromZeroAndWraps)
{
    struct Case {
        double shift;
        int k; // new[i] = old[(i + k) mod 1024]
    };
    // Worked cases: 2.5 rounds to 3, and −0.5 to −1 (k = 1023); 2.4 and −0.4 go to 2 and 0. −11.25
    // rounds to −11, so k = 1024 − 11 = 1013; 1027 wraps to 3 and −1024.4 to 0.
    for (const Case c : {Case{2.5, 3}, Case{2.4, 2}, Case{-0.5, 1023}, Case{-0.4, 0}, Case{-11.25, 1013},
                         Case{1023.4, 1023}, Case{-1024.4, 0}, Case{1027.0, 3}}) {
        std::vector<float> buffer(1024);
        for (int i = 0; i < 1024; ++i)
            buffer[i] = static_cast<float>(i);
        // The buffer holds its own indices, so each output names the input slot it came from.
        RotateResponse(c.shift, buffer.data());
        for (int i : {0, 1, 500, 1023})
            EXPECT_EQ(buffer[i], static_cast<float>((i + c.k) % 1024)) << c.shift << " at " << i;
    }
}

TEST(SphereTransferFunction, IsExactlyOneAtZeroFrequency)
{
    for (double angle : {0.0, 1.0, kPi})
        for (double distance : {0.0875, 1.0, 3.0}) {
            // Exactly 1+0i at 0 Hz for every angle and distance, including a source on the surface
            // at kRadius.
            const CComplex h = SphereTransferFunction(kRadius, distance, angle, 0.0);
            EXPECT_EQ(h.re, 1.0f);
            EXPECT_EQ(h.im, 0.0f);
        }
}

TEST(SphereTransferFunction, FacingEarDoublesPressureAtHighFrequency)
{
    // A rigid obstacle large against the wavelength reflects fully: +6 dB on the facing side;
    // small against the wavelength it leaves the field undisturbed.
    EXPECT_NEAR(std::hypot(SphereTransferFunction(kRadius, 100.0, 0.0, 20000.0).re,
                           SphereTransferFunction(kRadius, 100.0, 0.0, 20000.0).im),
                2.0, 0.15);
    // At 50 Hz and broadside, the magnitude must stay within 2 % of unity.
    const CComplex low = SphereTransferFunction(kRadius, 100.0, kPi / 2, 50.0);
    EXPECT_NEAR(std::hypot(low.re, low.im), 1.0, 0.02);
}

double Energy(const float* taps, int n)
{
    // Sum of squares in double, used only to show that a response is not all zero.
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += static_cast<double>(taps[i]) * taps[i];
    return e;
}

// Energy of the taps above a frequency, from a direct DFT.
double EnergyAbove(const float* taps, int n, double frequency, double rate)
{
    constexpr int kBins = 512;
    double e = 0.0;
    // Bin k stands for k·rate/1024 Hz, so the loop starts at floor(frequency/rate·1024); 4000 Hz
    // at 44100 starts at bin 92. Each bin is a direct DFT of the n taps zero-padded to 1024, and
    // its squared magnitude is added.
    for (int k = static_cast<int>(frequency / rate * 2 * kBins); k < kBins; ++k) {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double>(taps[i]) * std::polar(1.0, -kPi * k * i / kBins);
        e += std::norm(sum);
    }
    return e;
}

// First tap reaching a tenth of the ear's peak: the leading edge of the arrival.
int Onset(const float* taps, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(taps[i]));
    // If the peak is zero, tap 0 already passes and 0 is returned; otherwise the loop stops at the
    // peak tap at the latest.
    int i = 0;
    while (std::fabs(taps[i]) < 0.1f * peak)
        ++i;
    return i;
}

TEST(CSphericalHead, InterauralTimeDifferenceFollowsWoodworth)
{
    constexpr double rate = 44100.0;
    CHRIR h;
    CSphericalHead::MakeHRIR(kPi / 2, 3.0, 1.0, rate, &h);
    // Each ear's arrival is its delay field plus the onset within its taps. Left minus right is
    // positive because a source at +π/2 is nearer the right ear.
    const double itd = ((h.leftDelay + Onset(h.left, h.count)) - (h.rightDelay + Onset(h.right, h.count))) / rate;
    // Woodworth's a/c·(θ + sin θ) at θ = π/2 gives 0.0875/343·2.5708 ≈ 656 µs, about 28.9 samples
    // at 44100 Hz, with 10 % allowed.
    const double woodworth = kRadius / 343.0 * (kPi / 2 + 1.0);
    EXPECT_NEAR(itd, woodworth, 0.1 * woodworth);
}

TEST(CSphericalHead, FarEarIsShadowedAtHighFrequencies)
{
    constexpr double rate = 44100.0;
    CHRIR h;
    CSphericalHead::MakeHRIR(kPi / 2, 3.0, 1.0, rate, &h);
    const double near = EnergyAbove(h.right, h.count, 4000.0, rate);
    const double far = EnergyAbove(h.left, h.count, 4000.0, rate);
    // The near right ear must carry at least 6 dB more energy above 4 kHz than the shadowed left
    // ear.
    EXPECT_GE(10.0 * std::log10(near / far), 6.0);
}

TEST(CSphericalHead, MirrorDirectionsSwapTheEars)
{
    CHRIR front, a, b;
    CSphericalHead::MakeHRIR(0.0, 1.0, 1.0, 44100.0, &front);
    // Straight ahead both ears see the same angle, so their taps and delays must be identical.
    EXPECT_EQ(std::vector<float>(front.left, front.left + 256), std::vector<float>(front.right, front.right + 256));
    EXPECT_EQ(front.leftDelay, front.rightDelay);
    CSphericalHead head;
    // Azimuth 0.6 with the ears swapped must equal azimuth −0.6, interpolated or nearest. This
    // holds although the elevations 0.3 and −1.0 differ, and the returned elevation must be 0.
    head.GetInterpolatedHRIR(0.6f, 0.3f, 1.5f, 1.0f, 48000.0, &a);
    head.GetNearestHRIR(-0.6f, -1.0f, 1.5f, 1.0f, 48000.0, &b);
    EXPECT_EQ(a.count, 256);
    EXPECT_EQ(std::vector<float>(a.left, a.left + 256), std::vector<float>(b.right, b.right + 256));
    EXPECT_EQ(a.leftDelay, b.rightDelay);
    EXPECT_EQ(a.rightDelay, b.leftDelay);
    EXPECT_EQ(a.elevation, 0.0f);
}

TEST(CSphericalHead, EarFacingTheSourceLeadsByTheRadiusOverTheSpeedOfSound)
{
    // Right ear axis at +100 degrees: path 0.9125 m at 1 m, 11.25 samples early, rotated by 11.
    CHRIR h;
    // The delay field is −11.25 + 1·44100/343 ≈ 117.32143 samples; the far left ear must arrive
    // later.
    CSphericalHead::MakeHRIR(1.7453292519943295, 1.0, 1.0, 44100.0, &h);
    EXPECT_NEAR(h.rightDelay, 117.32143f, 1e-4);
    EXPECT_GT(h.leftDelay, h.rightDelay);
}

// One ear built from the public steps: spectrum, inverse transform, rotation, window and delay.
struct Ear {
    std::vector<float> taps;
    float delay;
};
// d is the distance in metres, g the gain, r the sample rate and earOffset the ear axis' angle
// added to the azimuth.
Ear ComposedEar(double azimuth, double earOffset, double d, double g, double r)
{
    double t = azimuth + earOffset;
    // Folding above π gives 2π − t, which has the same cosine and absolute value as the wrapped t
    // − 2π, the only forms the path uses. Below −π the angle wraps by 2π: −2.9 − 1.745 = −4.645
    // becomes 1.638.
    if (t > kPi)
        t = 2 * kPi - t;
    if (t < -kPi)
        t += 2 * kPi;
    std::vector<float> x(1024);
    // Bin k sits at k·r/1024 Hz with re and im interleaved. Slot 1, bin 0's imaginary part, is 0
    // at zero frequency, so it carries the Nyquist value's real part instead: the packing
    // InverseRealFFT1024 reads.
    for (int k = 0; k < 512; ++k) {
        const CComplex h = SphereTransferFunction(kRadius, d, t, k * r / 1024);
        x[2 * k] = h.re;
        x[2 * k + 1] = h.im;
    }
    x[1] = SphereTransferFunction(kRadius, d, t, r / 2).re;
    InverseRealFFT1024(x.data());
    // t0 is the angle where the line from the source grazes the sphere. Nearer the ear axis the
    // ear is seen directly (law of cosines); beyond it sound runs the tangent sqrt(d² − a²) and
    // then the arc a(|t| − t0). At d = 1.3, t0 ≈ 1.503 rad.
    const double t0 = std::acos(kRadius / d);
    const double path = std::fabs(t) < t0 ? std::sqrt(d * d + kRadius * kRadius - 2 * kRadius * d * std::cos(t))
                                          : std::sqrt(d * d - kRadius * kRadius) + kRadius * (std::fabs(t) - t0);
    // Extra path over d in samples, the time rounded to float before scaling by the rate. The taps
    // are rotated by this shift, and the delay field is the whole arrival s + d·r/343 in samples,
    // never below zero.
    const double s = static_cast<float>((path - d) / 343.0) * r;
    RotateResponse(s, x.data());
    Ear ear{std::vector<float>(256), std::max(0.0f, static_cast<float>(s + d * r / 343.0))};
    // Only the first 256 taps are kept, scaled by g/d, by a half raised cosine falling from 1 at
    // tap 0 toward 0 at tap 256, and by a constant 1/512.
    for (int i = 0; i < 256; ++i)
        ear.taps[i] = static_cast<float>(x[i] * (g / d) * (0.5 * std::cos(i * kPi / 256) + 0.5) * 0.001953125);
    return ear;
}

TEST(CSphericalHead, MakeHRIRIsTheCompositionOfItsSteps)
{
    // kEar is 100° in radians; the left ear adds it to the azimuth, the right subtracts it.
    constexpr double kEar = 1.7453292519943295;
    for (double azimuth : {0.3, -2.9})
        for (double rate : {44100.0, 22050.0}) {
            CHRIR h;
            CSphericalHead::MakeHRIR(azimuth, 1.3, 0.7, rate, &h);
            const Ear left = ComposedEar(azimuth, kEar, 1.3, 0.7, rate);
            const Ear right = ComposedEar(azimuth, -kEar, 1.3, 0.7, rate);
            EXPECT_EQ(std::vector<float>(h.left, h.left + 256), left.taps);
            EXPECT_EQ(std::vector<float>(h.right, h.right + 256), right.taps);
            EXPECT_EQ(h.leftDelay, left.delay);
            EXPECT_EQ(h.rightDelay, right.delay);
        }
}

TEST(CSphericalHead, SourcesInsideTheHeadGiveFiniteResponses)
{
    CHRIR surface;
    CSphericalHead::MakeHRIR(1.0, kRadius, 1.0, 44100.0, &surface);
    EXPECT_GT(Energy(surface.right, 256), 0.0);
    // Distances inside the radius, zero, negative or NaN must give exactly the surface result, as
    // if the source sat on the surface.
    for (double d : {0.05, 0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        CHRIR h;
        CSphericalHead::MakeHRIR(1.0, d, 1.0, 44100.0, &h);
        EXPECT_EQ(std::vector<float>(h.right, h.right + 256), std::vector<float>(surface.right, surface.right + 256))
            << d;
        EXPECT_EQ(h.leftDelay, surface.leftDelay) << d;
        EXPECT_EQ(h.rightDelay, surface.rightDelay) << d;
    }
    // Close to the surface the float recurrences of the series overflow; the taps stay finite.
    for (double d : {kRadius, 0.1, 0.15}) {
        CHRIR h;
        CSphericalHead::MakeHRIR(2.0, d, 1.0, 8000.0, &h);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(h.left[i]) && std::isfinite(h.right[i])) << d << " " << i;
        EXPECT_TRUE(std::isfinite(h.leftDelay) && std::isfinite(h.rightDelay));
    }
}

std::uint64_t Fnv1a(std::uint64_t hash, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Each byte is xored in, then the hash is multiplied by a fixed odd constant; the running hash
    // is passed in so successive buffers chain into one value.
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// Checksums of the taps and delays of every azimuth at one distance and rate, recorded from the
// plain series before it was vectorised: any change of a single output bit shows here.
TEST(CSphericalHead, OutputsMatchRecordedChecksums)
{
    const double azimuths[] = {-kPi, -2.5, -kPi / 2, -1.0, 0.0, 0.3, kPi / 2, 2.0, kPi};
    const double gains[] = {1.0, 0.35, 2.5};
    struct Row {
        double rate, distance;
        std::uint64_t checksum;
    };
    // At each rate, distances 0, 0.05 and kRadius share one checksum, matching the clamping to the
    // surface.
    const Row rows[] = {
        {44100.0, 0.0, 0xbda23a06ce53e12cull},
        {44100.0, 0.05, 0xbda23a06ce53e12cull},
        {44100.0, 0.0875, 0xbda23a06ce53e12cull},
        {44100.0, 0.1, 0xebca581a3fb65863ull},
        {44100.0, 0.2, 0x43a7473e6dfc2ba8ull},
        {44100.0, 1.0, 0x6e32b837423fe5cdull},
        {44100.0, 3.0, 0x1ccf3ba41c27c736ull},
        {44100.0, 10.0, 0x7ca790be92ef55b8ull},
        {48000.0, 0.0, 0x1b9dc15aa09eb524ull},
        {48000.0, 0.05, 0x1b9dc15aa09eb524ull},
        {48000.0, 0.0875, 0x1b9dc15aa09eb524ull},
        {48000.0, 0.1, 0xcbb3b32fec5277fcull},
        {48000.0, 0.2, 0xfd96887b8673be21ull},
        {48000.0, 1.0, 0x0075c2cf05878856ull},
        {48000.0, 3.0, 0x923edd806f2b3e40ull},
        {48000.0, 10.0, 0x300e3eca71c26bc3ull},
    };
    int n = 0;
    for (const Row& row : rows) {
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (double azimuth : azimuths) {
            CHRIR h;
            // n runs on across rows, but each row has nine azimuths, a multiple of three, so every
            // row uses the gains 1, 0.35, 2.5, 1, … in the same order.
            CSphericalHead::MakeHRIR(azimuth, row.distance, gains[n++ % 3], row.rate, &h);
            ASSERT_EQ(h.count, 256);
            hash = Fnv1a(hash, h.left, 256 * sizeof(float));
            hash = Fnv1a(hash, h.right, 256 * sizeof(float));
            // The delays are hashed by their bits too, so a change in their float rounding shows.
            hash = Fnv1a(hash, &h.leftDelay, sizeof(float));
            hash = Fnv1a(hash, &h.rightDelay, sizeof(float));
        }
        EXPECT_EQ(hash, row.checksum) << std::hex << "0x" << hash << " at " << row.rate << " Hz, " << row.distance
                                      << " m";
    }
}

// The vectorised spectra against the plain series, bit for bit, over short and long series, series
// stopped by overflow near the surface, and the zero-frequency and Nyquist bins. Consecutive calls
// at one rate reuse and extend the kept denominators.
void ExpectSameSpectra(void (*spectra)(double, const double*, double, float*, float*), double distance,
                       const double* angles, double rate)
{
    std::vector<float> left(1024), right(1024), plainLeft(1024), plainRight(1024);
    // Each function fills 1024 floats per ear for two ear angles, angles[0] for left and angles[1]
    // for right.
    spectra(distance, angles, rate, left.data(), right.data());
    SphereEarSpectraPlain(distance, angles, rate, plainLeft.data(), plainRight.data());
    EXPECT_EQ(std::memcmp(left.data(), plainLeft.data(), 1024 * sizeof(float)), 0)
        << rate << " Hz, " << distance << " m, " << angles[0];
    EXPECT_EQ(std::memcmp(right.data(), plainRight.data(), 1024 * sizeof(float)), 0)
        << rate << " Hz, " << distance << " m, " << angles[1];
}

void ExpectSpectraMatchThePlainSeries(void (*spectra)(double, const double*, double, float*, float*))
{
    const double angles[][2] = {{0.0, kPi}, {1.7453292519943295, -1.7453292519943295}, {-2.5, 0.3}, {kPi, -1.0}};
    // 7 rates × 7 distances × 4 angle pairs make 196 comparisons. The rate is the outer loop, so
    // runs of consecutive calls share a rate.
    for (double rate : {0.0, 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double distance : {kRadius, 0.1, 0.2, 1.0, 3.0, 10.0, 1e6})
            for (const auto& pair : angles)
                ExpectSameSpectra(spectra, distance, pair, rate);
    // Inputs no caller should pass, down to the bits of the NaNs they give.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double odd[][2] = {{nan, 0.3}, {inf, -inf}, {1e10, -1e10}, {-0.0, 0.0}};
    // 6 × 3 × 4 = 72 further comparisons, including a negative rate and −0.0.
    for (double rate : {nan, inf, -0.0, 1e-300, 1e300, -44100.0})
        for (double distance : {inf, 1e30, kRadius})
            for (const auto& pair : odd)
                ExpectSameSpectra(spectra, distance, pair, rate);
}

TEST(SphereEarSpectra, Avx2MatchesThePlainSeriesBitForBit)
{
    if (!SphereAvx2Supported())
        GTEST_SKIP() << "no AVX2";
    ExpectSpectraMatchThePlainSeries(SphereEarSpectraAvx2);
}

TEST(SphereEarSpectra, Avx512MatchesThePlainSeriesBitForBit)
{
    if (!SphereAvx512Supported())
        GTEST_SKIP() << "no AVX-512";
    ExpectSpectraMatchThePlainSeries(SphereEarSpectraAvx512);
}
} // namespace

namespace {
std::vector<float> Taps(float azimuth, float distance, float gain)
{
    CHRIR h;
    CSphericalHead head;
    // Elevation 0 at 44100 Hz; both ears' taps and the two delays are flattened into one vector of
    // 2·count + 2 floats.
    head.GetNearestHRIR(azimuth, 0.0f, distance, gain, 44100.0, &h);
    std::vector<float> v(h.left, h.left + h.count);
    v.insert(v.end(), h.right, h.right + h.count);
    v.push_back(h.leftDelay);
    v.push_back(h.rightDelay);
    return v;
}

// The ear responses a thread remembers give the bits of a fresh computation (on a thread that
// has computed nothing yet), for every gain, also after other directions have come between.
TEST(CSphericalHead, RememberedResponsesAreTheComputedOnes)
{
    std::vector<float> fresh[3];
    // Each fresh set is made on a new thread. The second thread repeats direction 0.4 at another
    // gain, so its result does not come from the first thread's work.
    std::thread([&] {
        fresh[0] = Taps(0.4f, 2.0f, 1.0f);
        fresh[1] = Taps(-1.1f, 1.5f, 0.25f);
    }).join();
    std::thread([&] { fresh[2] = Taps(0.4f, 2.0f, 0.3f); }).join();
    // Round 0 computes on the test thread, where the third call repeats the first direction with
    // another gain; round 1 follows 600 other directions.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Taps(0.4f, 2.0f, 1.0f), fresh[0]);
        EXPECT_EQ(Taps(-1.1f, 1.5f, 0.25f), fresh[1]);
        EXPECT_EQ(Taps(0.4f, 2.0f, 0.3f), fresh[2]);
        for (int i = 0; i < 600; ++i) // more directions than are remembered
            Taps(0.001f * i, 3.0f, 1.0f);
    }
}
} // namespace
