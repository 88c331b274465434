#include "engine/CSphericalHead.h"
#include "engine/SeparateHalfTransforms.h"

#include "engine/CHRIR.h"
#include "engine/HeadDistance.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kEarAngle = 1.7453292519943295; // 100 degrees
constexpr double kSphereSoundSpeed = 343.0;
constexpr double kSeriesThreshold = 0.001;
constexpr int kTransformLength = 1024;
constexpr int kTaps = 256;

CComplex Real(double v)
{
    return {static_cast<float>(v), 0.0f};
}

float Magnitude(CComplex z)
{
    return std::sqrt(static_cast<float>(static_cast<double>(z.re) * z.re + static_cast<double>(z.im) * z.im));
}

// The series solution for several angles at one frequency and distance. The radial recurrences
// (qr, qa) and the denominators do not depend on the angle, so the ears share them; each angle's
// sum runs until its own terms fall below the threshold, exactly as it would alone.
template <int kAngles>
void SphereSeries(double radius, double distance, const double* angle, double frequency, CComplex* result)
{
    const double mu = 2.0 * kPi * frequency * radius / kSphereSoundSpeed;
    if (mu == 0.0) {
        for (int e = 0; e < kAngles; ++e)
            result[e] = CComplex(1.0f, 0.0f);
        return;
    }
    const double rho = distance / radius;
    const CComplex one = Real(1.0);
    const CComplex zr = ComplexDivide(one, CComplex(0.0f, static_cast<float>(mu * rho)));
    const CComplex za = ComplexDivide(one, CComplex(0.0f, static_cast<float>(mu)));

    CComplex qr2 = zr;
    CComplex qr1 = ComplexMultiply(zr, ComplexSubtract(one, zr));
    CComplex qa2 = za;
    CComplex qa1 = ComplexMultiply(za, ComplexSubtract(one, za));

    const CComplex first = ComplexDivide(zr, ComplexMultiply(za, ComplexSubtract(za, one)));
    const CComplex two = Real(2.0);
    const CComplex zaCubic = ComplexAdd(
        ComplexSubtract(ComplexMultiply(two, ComplexMultiply(za, za)), ComplexMultiply(two, za)), one);
    const CComplex secondDenominator = ComplexMultiply(za, zaCubic);

    double x[kAngles], p1[kAngles], p2[kAngles];
    CComplex sum[kAngles];
    float oldRatio[kAngles], newRatio[kAngles];
    bool running[kAngles];
    int active = 0;
    for (int e = 0; e < kAngles; ++e) {
        x[e] = std::cos(angle[e]);
        p2[e] = 1.0;
        p1[e] = x[e];
        const CComplex term =
            ComplexDivide(ComplexMultiply(ComplexMultiply(Real(3.0 * x[e]), zr), ComplexSubtract(zr, one)),
                          secondDenominator);
        sum[e] = ComplexAdd(first, term);
        oldRatio[e] = 1.0f;
        newRatio[e] = Magnitude(term) / Magnitude(sum[e]);
        running[e] = true;
        ++active;
    }
    for (int m = 2; active > 0; ++m) {
        const CComplex qr = ComplexAdd(ComplexMultiply(ComplexMultiply(Real(-(2.0 * m - 1.0)), zr), qr1), qr2);
        const CComplex qa = ComplexAdd(ComplexMultiply(ComplexMultiply(Real(-(2.0 * m - 1.0)), za), qa1), qa2);
        const CComplex denominator = ComplexSubtract(ComplexMultiply(ComplexMultiply(Real(m + 1.0), za), qa), qa1);
        for (int e = 0; e < kAngles; ++e) {
            if (!running[e])
                continue;
            const double p = ((2.0 * m - 1.0) * x[e] * p1[e] - (m - 1.0) * p2[e]) / m;
            const CComplex term = ComplexDivide(ComplexMultiply(Real((2.0 * m + 1.0) * p), qr), denominator);
            // Near the surface the float recurrences overflow before the terms fall below the
            // threshold: the sum so far is kept.
            const bool overflow = !std::isfinite(term.re) || !std::isfinite(term.im);
            if (!overflow) {
                sum[e] = ComplexAdd(sum[e], term);
                p2[e] = p1[e];
                p1[e] = p;
                oldRatio[e] = newRatio[e];
                newRatio[e] = Magnitude(term) / Magnitude(sum[e]);
            }
            if (overflow || !(oldRatio[e] > kSeriesThreshold || newRatio[e] > kSeriesThreshold)) {
                running[e] = false;
                --active;
            }
        }
        qr2 = qr1;
        qr1 = qr;
        qa2 = qa1;
        qa1 = qa;
    }
    const CComplex rotated = ComplexMultiply(Real(rho), ComplexExp(CComplex(0.0f, static_cast<float>(-mu))));
    const CComplex iMu(0.0f, static_cast<float>(mu));
    for (int e = 0; e < kAngles; ++e)
        result[e] = ComplexDivide(ComplexMultiply(rotated, sum[e]), iMu);
}

double EarAngle(double angle)
{
    if (angle > kPi)
        angle = 2.0 * kPi - angle;
    if (angle < -kPi)
        angle = angle + 2.0 * kPi;
    return angle;
}

constexpr int kBins = kTransformLength / 2 + 1;

// The Legendre factors Real((2m + 1) P_m(x)) of one ear's series terms: they depend on the angle
// only, so every frequency reads them from here instead of running the recurrence again.
struct LegendreFactors {
    double x;
    double p1, p2;
    std::vector<float> factor; // from m = 2; entries 0 and 1 unused

    explicit LegendreFactors(double angle) : x(std::cos(angle)), p1(x), p2(1.0), factor(2, 0.0f)
    {
        factor.reserve(256);
    }

    // Makes factor[m] available.
    void Extend(int m)
    {
        while (static_cast<int>(factor.size()) <= m) {
            const int n = static_cast<int>(factor.size());
            const double p = ((2.0 * n - 1.0) * x * p1 - (n - 1.0) * p2) / n;
            factor.push_back(static_cast<float>((2.0 * n + 1.0) * p));
            p2 = p1;
            p1 = p;
        }
    }
};

// Eight frequencies in the lanes of vector registers. Values are kept as floats, eight to a
// register, and widened to doubles (two AVX2 registers or one AVX-512 register) where CComplex
// computes in double, so each lane repeats the plain series' arithmetic exactly. Three shortcuts
// give exactly the same results:
// - the sum or difference of two floats rounded once to float equals the double one rounded to
//   float (53 >= 2 * 24 + 2 bits, so rounding twice is harmless);
// - a complex value times Real(k) with |k| >= 1: k * re is exact in double and cannot round to
//   zero in float unless it is zero, so k * re - 0 * im rounds to the float product minus 0 * im,
//   with the same zero signs, infinities and NaNs;
// - products of two floats are exact in double, so a * b + c * d with one fused operation rounds
//   the same sum once, as the plain code does.
#define ORVANTA_AVX2 __attribute__((target("avx2,fma")))

// The largest float not above the threshold: for a float r, r > threshold exactly when r > it.
float FloatThreshold()
{
    const float t = static_cast<float>(kSeriesThreshold);
    return t > kSeriesThreshold ? std::nextafter(t, 0.0f) : t;
}

constexpr int kLanes = 8;
constexpr int kPaddedBins = (kBins + kLanes - 1) / kLanes * kLanes;

// The denominators of one group of bins' terms from m = 2 on, with the recurrence state to extend
// them: they depend on the rate only, so calls at the same rate share them.
struct DenominatorRun {
    int count = -1; // steps stored; -1 before the state is set
    alignas(32) float za[2][kLanes], qa1[2][kLanes], qa2[2][kLanes];
    std::vector<float> values; // per step, 8 real parts then 8 imaginary parts
};

// Eight double lanes in two AVX2 registers.
namespace avx2 {
#define ORVANTA_LANES ORVANTA_AVX2

struct V {
    __m256d a, b; // lanes 0-3 and 4-7
};

ORVANTA_LANES inline V Widen(__m256 x)
{
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(x)), _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))};
}
ORVANTA_LANES inline __m256 Narrow(V x)
{
    return _mm256_set_m128(_mm256_cvtpd_ps(x.b), _mm256_cvtpd_ps(x.a));
}
ORVANTA_LANES inline V Multiply(V x, V y)
{
    return {_mm256_mul_pd(x.a, y.a), _mm256_mul_pd(x.b, y.b)};
}
// x * y + p and x * y - p, rounded once.
ORVANTA_LANES inline V MultiplyAdd(V x, V y, V p)
{
    return {_mm256_fmadd_pd(x.a, y.a, p.a), _mm256_fmadd_pd(x.b, y.b, p.b)};
}
ORVANTA_LANES inline V MultiplySubtract(V x, V y, V p)
{
    return {_mm256_fmsub_pd(x.a, y.a, p.a), _mm256_fmsub_pd(x.b, y.b, p.b)};
}
ORVANTA_LANES inline V Divide(V x, V y)
{
    return {_mm256_div_pd(x.a, y.a), _mm256_div_pd(x.b, y.b)};
}
ORVANTA_LANES inline V Broadcast(double v)
{
    return {_mm256_set1_pd(v), _mm256_set1_pd(v)};
}
using Mask = V;
ORVANTA_LANES inline Mask IsZero(V x)
{
    return {_mm256_cmp_pd(x.a, _mm256_setzero_pd(), _CMP_EQ_OQ), _mm256_cmp_pd(x.b, _mm256_setzero_pd(), _CMP_EQ_OQ)};
}
// x with the lanes set in mask cleared to +0.
ORVANTA_LANES inline V Clear(Mask mask, V x)
{
    return {_mm256_andnot_pd(mask.a, x.a), _mm256_andnot_pd(mask.b, x.b)};
}

#include "engine/SphereSeriesLanes.inc"
#undef ORVANTA_LANES
} // namespace avx2

// Eight double lanes in one register.
namespace avx512 {
#define ORVANTA_LANES __attribute__((target("avx512f,avx2,fma")))

using V = __m512d;
using Mask = __mmask8;

// The zero-masking forms, as GCC warns about the undefined vectors the plain ones start from.
ORVANTA_LANES inline V Widen(__m256 x)
{
    return _mm512_maskz_cvtps_pd(0xff, x);
}
ORVANTA_LANES inline __m256 Narrow(V x)
{
    return _mm512_maskz_cvtpd_ps(0xff, x);
}
ORVANTA_LANES inline V Broadcast(double v)
{
    return _mm512_set1_pd(v);
}
ORVANTA_LANES inline V Multiply(V x, V y)
{
    return _mm512_mul_pd(x, y);
}
ORVANTA_LANES inline V MultiplyAdd(V x, V y, V p)
{
    return _mm512_fmadd_pd(x, y, p);
}
ORVANTA_LANES inline V MultiplySubtract(V x, V y, V p)
{
    return _mm512_fmsub_pd(x, y, p);
}
ORVANTA_LANES inline V Divide(V x, V y)
{
    return _mm512_div_pd(x, y);
}
ORVANTA_LANES inline Mask IsZero(V x)
{
    return _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_EQ_OQ);
}
ORVANTA_LANES inline V Clear(Mask mask, V x)
{
    return _mm512_maskz_mov_pd(static_cast<Mask>(~mask), x);
}

#include "engine/SphereSeriesLanes.inc"
#undef ORVANTA_LANES
} // namespace avx512

// Packs one frequency bin's pair of values into the two spectra.
void StoreBin(int k, const CComplex* h, float* left, float* right)
{
    if (k == kTransformLength / 2) {
        left[1] = h[0].re;
        right[1] = h[1].re;
        return;
    }
    left[2 * k] = h[0].re;
    left[2 * k + 1] = h[0].im;
    right[2 * k] = h[1].re;
    right[2 * k + 1] = h[1].im;
}
} // namespace

void SphereEarSpectraPlain(double distance, const double* earAngles, double rate, float* left, float* right)
{
    CComplex h[2];
    for (int k = 0; k < kTransformLength / 2; ++k) {
        SphereSeries<2>(kHeadRadius, distance, earAngles, k * rate / kTransformLength, h);
        left[2 * k] = h[0].re;
        left[2 * k + 1] = h[0].im;
        right[2 * k] = h[1].re;
        right[2 * k + 1] = h[1].im;
    }
    SphereSeries<2>(kHeadRadius, distance, earAngles, rate / 2.0, h);
    left[1] = h[0].re;
    right[1] = h[1].re;
}

namespace {
using SeriesLanesFn = void (*)(const double* mu, const float* turnRe, const float* turnIm, double rho,
                               DenominatorRun& run, LegendreFactors* ears, CComplex (*results)[2]);

// The spectra from one instruction set's lanes; each has its own table.
template <SeriesLanesFn kSeriesLanes>
void SpectraInLanes(double distance, const double* earAngles, double rate, float* left, float* right)
{
    // A NaN from the caller would spread with its own sign and payload, which depend on operand
    // order; finite inputs only ever produce the default NaN, the same in any order.
    if (!std::isfinite(distance) || !std::isfinite(rate) || !std::isfinite(earAngles[0]) ||
        !std::isfinite(earAngles[1])) {
        SphereEarSpectraPlain(distance, earAngles, rate, left, right);
        return;
    }
    // mu, e^(-i mu) and the terms' denominators of every bin depend on the rate only: kept from the
    // last call on this thread.
    struct RateTable {
        double rate = std::numeric_limits<double>::quiet_NaN();
        alignas(32) double mu[kPaddedBins];
        alignas(32) float turnRe[kPaddedBins], turnIm[kPaddedBins];
        DenominatorRun runs[kPaddedBins / kLanes];
    };
    thread_local RateTable table;
    if (std::memcmp(&table.rate, &rate, sizeof rate) != 0) {
        table.rate = rate;
        for (DenominatorRun& run : table.runs)
            run.count = -1;
        for (int k = 0; k < kPaddedBins; ++k) {
            const double frequency = k == kTransformLength / 2 ? rate / 2.0 : k * rate / kTransformLength;
            table.mu[k] = k < kBins ? 2.0 * kPi * frequency * kHeadRadius / kSphereSoundSpeed : 0.0;
            const CComplex turn = ComplexExp(CComplex(0.0f, static_cast<float>(-table.mu[k])));
            table.turnRe[k] = turn.re;
            table.turnIm[k] = turn.im;
        }
    }
    LegendreFactors ears[2] = {LegendreFactors(earAngles[0]), LegendreFactors(earAngles[1])};
    const double rho = distance / kHeadRadius;
    for (int k0 = 0; k0 < kBins; k0 += kLanes) {
        CComplex h[kLanes][2];
        kSeriesLanes(table.mu + k0, table.turnRe + k0, table.turnIm + k0, rho, table.runs[k0 / kLanes], ears, h);
        for (int lane = 0; lane < kLanes && k0 + lane < kBins; ++lane)
            StoreBin(k0 + lane, h[lane], left, right);
    }
}

} // namespace

void SphereEarSpectraAvx2(double distance, const double* earAngles, double rate, float* left, float* right)
{
    SpectraInLanes<avx2::SeriesLanes>(distance, earAngles, rate, left, right);
}

void SphereEarSpectraAvx512(double distance, const double* earAngles, double rate, float* left, float* right)
{
    SpectraInLanes<avx512::SeriesLanes>(distance, earAngles, rate, left, right);
}

bool SphereAvx2Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool SphereAvx512Supported()
{
    __builtin_cpu_init();
    return SphereAvx2Supported() && __builtin_cpu_supports("avx512f");
}

namespace {
// Both ears' packed spectra, from the fastest evaluation this processor runs.
void EarSpectra(double distance, const double* earAngles, double rate, float* left, float* right)
{
    static const auto spectra = SphereAvx512Supported() ? SphereEarSpectraAvx512
                                : SphereAvx2Supported() ? SphereEarSpectraAvx2
                                                        : SphereEarSpectraPlain;
    spectra(distance, earAngles, rate, left, right);
}

// One ear's impulse response from its spectrum, rotated by the ear's path difference; returns
// that shift.
double EarResponse(double distance, double earAngle, double rate, float* buffer)
{
    InverseRealFFT1024(buffer);

    // Straight path while the ear sees the source, else tangent plus the arc round the sphere.
    const double t0 = std::acos(kHeadRadius / distance);
    const double a = kHeadRadius;
    const double t = std::fabs(earAngle);
    const double path = t < t0 ? std::sqrt(distance * distance + a * a - 2.0 * a * distance * std::cos(earAngle))
                               : std::sqrt(distance * distance - a * a) + a * (t - t0);
    const float tau = static_cast<float>((path - distance) / kSphereSoundSpeed);
    const double shift = tau * rate;
    RotateResponse(shift, buffer);
    return shift;
}

void WindowTaps(const float* x, double scale, float*& taps)
{
    static const std::vector<double> window = [] {
        std::vector<double> w(kTaps);
        for (int i = 0; i < kTaps; ++i)
            w[i] = 0.5 * std::cos(i * kPi / 256.0) + 0.5;
        return w;
    }();
    delete[] taps;
    taps = new float[kTaps];
    for (int i = 0; i < kTaps; ++i)
        taps[i] = static_cast<float>(x[i] * scale * window[i] * 0.001953125);
}

float NonNegative(float delay)
{
    return delay < 0.0f ? 0.0f : delay;
}
} // namespace

float CSphericalHead::GetNearestHRIR(float azimuth, float, float distance, float gain, double sampleRate,
                                     CHRIR* out)
{
    return MakeHRIR(azimuth, distance, gain, sampleRate, out);
}

float CSphericalHead::GetInterpolatedHRIR(float azimuth, float, float distance, float gain,
                                          double sampleRate, CHRIR* out)
{
    return MakeHRIR(azimuth, distance, gain, sampleRate, out);
}

namespace {
// Both ears' rotated responses (the taps before the window and the gain) and their shifts, for
// one azimuth, limited distance and rate.
struct EarResponses {
    double azimuth = std::numeric_limits<double>::quiet_NaN();
    double distance = 0.0;
    double rate = 0.0;
    float left[kTaps];
    float right[kTaps];
    double leftShift = 0.0;
    double rightShift = 0.0;
};

// The last responses computed on this thread, by a hash of what they depend on. A scene's sources
// that share a position (and every early response of one room for them) ask for the same
// responses over and over; each costs a series per frequency bin.
constexpr std::size_t kRememberedResponses = 512;

std::size_t ResponseSlot(double azimuth, double distance, double rate)
{
    std::uint64_t bits[3];
    std::memcpy(&bits[0], &azimuth, sizeof azimuth);
    std::memcpy(&bits[1], &distance, sizeof distance);
    std::memcpy(&bits[2], &rate, sizeof rate);
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t b : bits)
        h = (h ^ b) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29)) % kRememberedResponses;
}

const EarResponses& ResponsesFor(double azimuth, double d, double rate)
{
    thread_local std::vector<EarResponses> remembered(kRememberedResponses);
    EarResponses& slot = remembered[ResponseSlot(azimuth, d, rate)];
    // Compared as bits: the same inputs give the same responses, bit for bit.
    if (std::memcmp(&slot.azimuth, &azimuth, sizeof azimuth) == 0 && std::memcmp(&slot.distance, &d, sizeof d) == 0 &&
        std::memcmp(&slot.rate, &rate, sizeof rate) == 0)
        return slot;
    const double earAngles[2] = {EarAngle(azimuth + kEarAngle), EarAngle(azimuth - kEarAngle)};
    float left[kTransformLength];
    float right[kTransformLength];
    EarSpectra(d, earAngles, rate, left, right);
    slot.leftShift = EarResponse(d, earAngles[0], rate, left);
    slot.rightShift = EarResponse(d, earAngles[1], rate, right);
    std::copy(left, left + kTaps, slot.left);
    std::copy(right, right + kTaps, slot.right);
    slot.azimuth = azimuth;
    slot.distance = d;
    slot.rate = rate;
    return slot;
}
} // namespace

float CSphericalHead::MakeHRIR(double azimuth, double distance, double gain, double rate, CHRIR* out)
{
    const double d = LimitHeadDistance(distance);
    const EarResponses& ears = ResponsesFor(azimuth, d, rate);

    out->azimuth = static_cast<float>(azimuth);
    out->elevation = 0.0f;
    out->count = kTaps;
    WindowTaps(ears.left, gain / d, out->left);
    WindowTaps(ears.right, gain / d, out->right);
    const double base = d * rate / kSphereSoundSpeed;
    out->leftDelay = NonNegative(static_cast<float>(ears.leftShift + base));
    out->rightDelay = NonNegative(static_cast<float>(base + ears.rightShift));
    return 0.0f;
}

CComplex SphereTransferFunction(double radius, double distance, double angle, double frequency)
{
    CComplex h;
    SphereSeries<1>(radius, distance, &angle, frequency, &h);
    return h;
}

namespace {
constexpr int kFFTFloats = 1024;

// Bit-reversal reordering of the 512 complex values.
void BitReverse512(float* data)
{
    for (int i = 0, j = 0; i < kFFTFloats; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = kFFTFloats / 2;
        while (m >= 2 && j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
}

// One stage's twiddle factors, advanced by recurrence from 1; each appears twice, for the real
// and imaginary parts of its butterfly.
void StageTwiddles(int span, int sign, double* wrPairs, double* wiPairs)
{
    const double theta = sign * (2.0 * kPi / span);
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 0; m < span; m += 2) {
        wrPairs[m] = wrPairs[m + 1] = wr;
        wiPairs[m] = wiPairs[m + 1] = wi;
        const double w = wr;
        wr = w * wpr - wi * wpi + wr;
        wi = wi * wpr + w * wpi + wi;
    }
}
} // namespace

void ComplexFFT512Plain(float* data, int sign)
{
    BitReverse512(data);
    // Danielson-Lanczos butterflies.
    double wr[kFFTFloats / 2], wi[kFFTFloats / 2];
    for (int span = 2; span < kFFTFloats; span *= 2) {
        const int step = 2 * span;
        StageTwiddles(span, sign, wr, wi);
        for (int m = 0; m < span; m += 2) {
            for (int i = m; i < kFFTFloats; i += step) {
                const int j = i + span;
                const float tr = static_cast<float>(wr[m] * data[j] - wi[m] * data[j + 1]);
                const float ti = static_cast<float>(wr[m] * data[j + 1] + wi[m] * data[j]);
                data[j] = data[i] - tr;
                data[j + 1] = data[i + 1] - ti;
                data[i] = data[i] + tr;
                data[i + 1] = data[i + 1] + ti;
            }
        }
    }
}

// Two butterflies at a time: lanes hold (re, im, re, im), and addsub forms wr * re - wi * im and
// wr * im + wi * re with the plain code's products and rounding.
ORVANTA_AVX2 void ComplexFFT512Avx2(float* data, int sign)
{
    BitReverse512(data);
    alignas(32) double wr[kFFTFloats / 2], wi[kFFTFloats / 2];
    for (int span = 2; span < kFFTFloats; span *= 2) {
        const int step = 2 * span;
        StageTwiddles(span, sign, wr, wi);
        if (span == 2) {
            for (int i = 0; i < kFFTFloats; i += step) {
                const float tr = static_cast<float>(wr[0] * data[i + 2] - wi[0] * data[i + 3]);
                const float ti = static_cast<float>(wr[0] * data[i + 3] + wi[0] * data[i + 2]);
                data[i + 2] = data[i] - tr;
                data[i + 3] = data[i + 1] - ti;
                data[i] = data[i] + tr;
                data[i + 1] = data[i + 1] + ti;
            }
            continue;
        }
        for (int block = 0; block < kFFTFloats; block += step) {
            for (int m = 0; m < span; m += 4) {
                float* const di = data + block + m;
                float* const dj = di + span;
                const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(dj));
                const __m256d swapped = _mm256_permute_pd(x, 0x5);
                const __m128 t = _mm256_cvtpd_ps(_mm256_addsub_pd(_mm256_mul_pd(_mm256_load_pd(wr + m), x),
                                                                  _mm256_mul_pd(_mm256_load_pd(wi + m), swapped)));
                const __m128 u = _mm_loadu_ps(di);
                _mm_storeu_ps(dj, _mm_sub_ps(u, t));
                _mm_storeu_ps(di, _mm_add_ps(u, t));
            }
        }
    }
}

void ComplexFFT512(float* data, int sign)
{
    // NaNs of both signs in the input would come out as one or the other depending on operand
    // order; from finite input only the default NaN can arise, the same in any order.
    static const bool avx2 = SphereAvx2Supported();
    if (avx2 && std::all_of(data, data + kFFTFloats, [](float x) { return std::isfinite(x); }))
        ComplexFFT512Avx2(data, sign);
    else
        ComplexFFT512Plain(data, sign);
}

void InverseRealFFT1024(float* data)
{
    SeparateHalfTransforms(data, 512);
    ComplexFFT512(data, -1);
}

void RotateResponse(double shift, float* buffer)
{
    // Out-of-range or non-finite shifts are reduced modulo the length instead of indexing outside.
    if (!std::isfinite(shift))
        return;
    long long k = shift <= -0.5 ? static_cast<long long>(std::fmod(shift - 0.5, 1024.0)) + 1024
                                : static_cast<long long>(std::fmod(shift + 0.5, 1024.0));
    k %= kTransformLength;
    float old[kTransformLength];
    std::copy(buffer, buffer + kTransformLength, old);
    for (int i = 0; i < kTransformLength; ++i)
        buffer[i] = old[(i + k) % kTransformLength];
}
