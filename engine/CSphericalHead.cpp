#include "engine/CSphericalHead.h"

#include "engine/CHRIR.h"
#include "engine/HeadDistance.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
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
constexpr int kLanes = 4;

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

    float operator[](int m)
    {
        while (static_cast<int>(factor.size()) <= m) {
            const int n = static_cast<int>(factor.size());
            const double p = ((2.0 * n - 1.0) * x * p1 - (n - 1.0) * p2) / n;
            factor.push_back(static_cast<float>((2.0 * n + 1.0) * p));
            p2 = p1;
            p1 = p;
        }
        return factor[m];
    }
};

// One frequency's series up to its first two terms, computed as SphereSeries does.
struct SeriesStart {
    bool constant; // zero frequency: the transfer function is 1
    double mu, rho;
    CComplex zr, za, qr1, qr2, qa1, qa2;
    CComplex sum[2];
    float newRatio[2];
};

void StartSeries(double radius, double distance, const double* x, double frequency, SeriesStart& s)
{
    s.mu = 2.0 * kPi * frequency * radius / kSphereSoundSpeed;
    s.constant = s.mu == 0.0;
    if (s.constant)
        return;
    s.rho = distance / radius;
    const CComplex one = Real(1.0);
    s.zr = ComplexDivide(one, CComplex(0.0f, static_cast<float>(s.mu * s.rho)));
    s.za = ComplexDivide(one, CComplex(0.0f, static_cast<float>(s.mu)));
    s.qr2 = s.zr;
    s.qr1 = ComplexMultiply(s.zr, ComplexSubtract(one, s.zr));
    s.qa2 = s.za;
    s.qa1 = ComplexMultiply(s.za, ComplexSubtract(one, s.za));
    const CComplex first = ComplexDivide(s.zr, ComplexMultiply(s.za, ComplexSubtract(s.za, one)));
    const CComplex two = Real(2.0);
    const CComplex zaCubic = ComplexAdd(
        ComplexSubtract(ComplexMultiply(two, ComplexMultiply(s.za, s.za)), ComplexMultiply(two, s.za)), one);
    const CComplex secondDenominator = ComplexMultiply(s.za, zaCubic);
    for (int e = 0; e < 2; ++e) {
        const CComplex term = ComplexDivide(
            ComplexMultiply(ComplexMultiply(Real(3.0 * x[e]), s.zr), ComplexSubtract(s.zr, one)), secondDenominator);
        s.sum[e] = ComplexAdd(first, term);
        s.newRatio[e] = Magnitude(term) / Magnitude(s.sum[e]);
    }
}

void FinishSeries(const SeriesStart& s, const CComplex* sum, CComplex* result)
{
    if (s.constant) {
        result[0] = result[1] = CComplex(1.0f, 0.0f);
        return;
    }
    const CComplex rotated = ComplexMultiply(Real(s.rho), ComplexExp(CComplex(0.0f, static_cast<float>(-s.mu))));
    const CComplex iMu(0.0f, static_cast<float>(s.mu));
    for (int e = 0; e < 2; ++e)
        result[e] = ComplexDivide(ComplexMultiply(rotated, sum[e]), iMu);
}

// Four frequencies in the lanes of AVX registers. Each part of a complex value is a float held in a
// double lane; every operation rounds to float where CComplex's does, so each lane repeats the
// plain series' arithmetic exactly. Lanes whose sum has stopped keep it while the others run on.
struct Lanes {
    __m256d re, im;
};

__attribute__((target("avx2"))) inline __m256d ToFloat(__m256d v)
{
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
}

__attribute__((target("avx2"))) inline Lanes LanesAdd(Lanes a, Lanes b)
{
    return {ToFloat(_mm256_add_pd(a.re, b.re)), ToFloat(_mm256_add_pd(a.im, b.im))};
}

__attribute__((target("avx2"))) inline Lanes LanesSubtract(Lanes a, Lanes b)
{
    return {ToFloat(_mm256_sub_pd(a.re, b.re)), ToFloat(_mm256_sub_pd(a.im, b.im))};
}

__attribute__((target("avx2"))) inline Lanes LanesMultiply(Lanes a, Lanes b)
{
    return {ToFloat(_mm256_sub_pd(_mm256_mul_pd(a.re, b.re), _mm256_mul_pd(a.im, b.im))),
            ToFloat(_mm256_add_pd(_mm256_mul_pd(a.re, b.im), _mm256_mul_pd(a.im, b.re)))};
}

// A real value as Real() makes it, in every lane.
__attribute__((target("avx2"))) inline Lanes LanesReal(float v)
{
    return {_mm256_set1_pd(v), _mm256_setzero_pd()};
}

__attribute__((target("avx2"))) inline __m256d LanesMagnitude(Lanes z)
{
    const __m256d square = _mm256_add_pd(_mm256_mul_pd(z.re, z.re), _mm256_mul_pd(z.im, z.im));
    return _mm256_cvtps_pd(_mm_sqrt_ps(_mm256_cvtpd_ps(square)));
}

__attribute__((target("avx2"))) inline Lanes LanesLoad(const SeriesStart* s, CComplex SeriesStart::*member)
{
    return {_mm256_set_pd((s[3].*member).re, (s[2].*member).re, (s[1].*member).re, (s[0].*member).re),
            _mm256_set_pd((s[3].*member).im, (s[2].*member).im, (s[1].*member).im, (s[0].*member).im)};
}

__attribute__((target("avx2"))) void SeriesLanes(const SeriesStart* start, LegendreFactors* ears, CComplex (*sums)[2])
{
    Lanes zr = LanesLoad(start, &SeriesStart::zr);
    Lanes za = LanesLoad(start, &SeriesStart::za);
    Lanes qr1 = LanesLoad(start, &SeriesStart::qr1);
    Lanes qr2 = LanesLoad(start, &SeriesStart::qr2);
    Lanes qa1 = LanesLoad(start, &SeriesStart::qa1);
    Lanes qa2 = LanesLoad(start, &SeriesStart::qa2);
    const __m256d idle = _mm256_castsi256_pd(_mm256_set_epi64x(-start[3].constant, -start[2].constant,
                                                                -start[1].constant, -start[0].constant));
    Lanes sum[2];
    __m256d oldRatio[2], newRatio[2], running[2];
    for (int e = 0; e < 2; ++e) {
        sum[e] = {_mm256_set_pd(start[3].sum[e].re, start[2].sum[e].re, start[1].sum[e].re, start[0].sum[e].re),
                  _mm256_set_pd(start[3].sum[e].im, start[2].sum[e].im, start[1].sum[e].im, start[0].sum[e].im)};
        oldRatio[e] = _mm256_set1_pd(1.0);
        newRatio[e] = _mm256_set_pd(start[3].newRatio[e], start[2].newRatio[e], start[1].newRatio[e],
                                    start[0].newRatio[e]);
        running[e] = _mm256_andnot_pd(idle, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
    }
    const __m256d threshold = _mm256_set1_pd(kSeriesThreshold);
    const __m256d largest = _mm256_set1_pd(FLT_MAX);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int m = 2; _mm256_movemask_pd(_mm256_or_pd(running[0], running[1])) != 0; ++m) {
        const Lanes order = LanesReal(static_cast<float>(-(2.0 * m - 1.0)));
        const Lanes qr = LanesAdd(LanesMultiply(LanesMultiply(order, zr), qr1), qr2);
        const Lanes qa = LanesAdd(LanesMultiply(LanesMultiply(order, za), qa1), qa2);
        const Lanes denominator =
            LanesSubtract(LanesMultiply(LanesMultiply(LanesReal(static_cast<float>(m + 1.0)), za), qa), qa1);
        const __m256d norm = _mm256_add_pd(_mm256_mul_pd(denominator.re, denominator.re),
                                           _mm256_mul_pd(denominator.im, denominator.im));
        const __m256d singular = _mm256_cmp_pd(norm, _mm256_setzero_pd(), _CMP_EQ_OQ);
        for (int e = 0; e < 2; ++e) {
            if (_mm256_movemask_pd(running[e]) == 0)
                continue;
            const Lanes a = LanesMultiply(LanesReal(ears[e][m]), qr);
            Lanes term;
            term.re = ToFloat(_mm256_div_pd(
                _mm256_add_pd(_mm256_mul_pd(a.re, denominator.re), _mm256_mul_pd(a.im, denominator.im)), norm));
            term.im = ToFloat(_mm256_div_pd(
                _mm256_sub_pd(_mm256_mul_pd(a.im, denominator.re), _mm256_mul_pd(a.re, denominator.im)), norm));
            term.re = _mm256_andnot_pd(singular, term.re);
            term.im = _mm256_andnot_pd(singular, term.im);
            const __m256d finite =
                _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, term.re), largest, _CMP_LE_OQ),
                              _mm256_cmp_pd(_mm256_andnot_pd(sign, term.im), largest, _CMP_LE_OQ));
            const __m256d update = _mm256_and_pd(running[e], finite);
            const Lanes next = LanesAdd(sum[e], term);
            const __m256d ratio = _mm256_cvtps_pd(
                _mm_div_ps(_mm256_cvtpd_ps(LanesMagnitude(term)), _mm256_cvtpd_ps(LanesMagnitude(next))));
            sum[e].re = _mm256_blendv_pd(sum[e].re, next.re, update);
            sum[e].im = _mm256_blendv_pd(sum[e].im, next.im, update);
            oldRatio[e] = _mm256_blendv_pd(oldRatio[e], newRatio[e], update);
            newRatio[e] = _mm256_blendv_pd(newRatio[e], ratio, update);
            const __m256d large = _mm256_or_pd(_mm256_cmp_pd(oldRatio[e], threshold, _CMP_GT_OQ),
                                               _mm256_cmp_pd(newRatio[e], threshold, _CMP_GT_OQ));
            running[e] = _mm256_and_pd(running[e], _mm256_and_pd(finite, large));
        }
        qr2 = qr1;
        qr1 = qr;
        qa2 = qa1;
        qa1 = qa;
    }
    for (int e = 0; e < 2; ++e) {
        alignas(32) double re[kLanes], im[kLanes];
        _mm256_store_pd(re, sum[e].re);
        _mm256_store_pd(im, sum[e].im);
        for (int lane = 0; lane < kLanes; ++lane)
            sums[lane][e] = CComplex(static_cast<float>(re[lane]), static_cast<float>(im[lane]));
    }
}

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

__attribute__((target("avx2"))) void SphereEarSpectraAvx2(double distance, const double* earAngles, double rate,
                                                          float* left, float* right)
{
    LegendreFactors ears[2] = {LegendreFactors(earAngles[0]), LegendreFactors(earAngles[1])};
    const double x[2] = {ears[0].x, ears[1].x};
    for (int k0 = 0; k0 < kBins; k0 += kLanes) {
        SeriesStart start[kLanes];
        for (int lane = 0; lane < kLanes; ++lane) {
            const int k = k0 + lane;
            if (k < kBins) {
                const double frequency = k == kTransformLength / 2 ? rate / 2.0 : k * rate / kTransformLength;
                StartSeries(kHeadRadius, distance, x, frequency, start[lane]);
            } else {
                start[lane].constant = true;
            }
        }
        CComplex sums[kLanes][2];
        SeriesLanes(start, ears, sums);
        for (int lane = 0; lane < kLanes && k0 + lane < kBins; ++lane) {
            CComplex h[2];
            FinishSeries(start[lane], sums[lane], h);
            StoreBin(k0 + lane, h, left, right);
        }
    }
}

bool SphereAvx2Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

namespace {
// Both ears' packed spectra, from the fastest evaluation this processor runs.
void EarSpectra(double distance, const double* earAngles, double rate, float* left, float* right)
{
    static const bool avx2 = SphereAvx2Supported();
    if (avx2)
        SphereEarSpectraAvx2(distance, earAngles, rate, left, right);
    else
        SphereEarSpectraPlain(distance, earAngles, rate, left, right);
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
    delete[] taps;
    taps = new float[kTaps];
    for (int i = 0; i < kTaps; ++i) {
        const double w = 0.5 * std::cos(i * kPi / 256.0) + 0.5;
        taps[i] = static_cast<float>(x[i] * scale * w * 0.001953125);
    }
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

float CSphericalHead::MakeHRIR(double azimuth, double distance, double gain, double rate, CHRIR* out)
{
    const double d = LimitHeadDistance(distance);
    const double earAngles[2] = {EarAngle(azimuth + kEarAngle), EarAngle(azimuth - kEarAngle)};
    float left[kTransformLength];
    float right[kTransformLength];
    EarSpectra(d, earAngles, rate, left, right);
    const double leftShift = EarResponse(d, earAngles[0], rate, left);
    const double rightShift = EarResponse(d, earAngles[1], rate, right);

    out->azimuth = static_cast<float>(azimuth);
    out->elevation = 0.0f;
    out->count = kTaps;
    WindowTaps(left, gain / d, out->left);
    WindowTaps(right, gain / d, out->right);
    const double base = d * rate / kSphereSoundSpeed;
    out->leftDelay = NonNegative(static_cast<float>(leftShift + base));
    out->rightDelay = NonNegative(static_cast<float>(base + rightShift));
    return 0.0f;
}

CComplex SphereTransferFunction(double radius, double distance, double angle, double frequency)
{
    CComplex h;
    SphereSeries<1>(radius, distance, &angle, frequency, &h);
    return h;
}

void ComplexFFT512(float* data, int sign)
{
    constexpr int n = 1024; // floats
    // Bit-reversal reordering of the complex values.
    for (int i = 0, j = 0; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n / 2;
        while (m >= 2 && j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    // Danielson-Lanczos butterflies; twiddles advanced by recurrence.
    for (int span = 2; span < n; span *= 2) {
        const int step = 2 * span;
        const double theta = sign * (2.0 * kPi / span);
        const double half = std::sin(0.5 * theta);
        const double wpr = -2.0 * half * half;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 0; m < span; m += 2) {
            for (int i = m; i < n; i += step) {
                const int j = i + span;
                const float tr = static_cast<float>(wr * data[j] - wi * data[j + 1]);
                const float ti = static_cast<float>(wr * data[j + 1] + wi * data[j]);
                data[j] = data[i] - tr;
                data[j + 1] = data[i + 1] - ti;
                data[i] = data[i] + tr;
                data[i + 1] = data[i + 1] + ti;
            }
            const double w = wr;
            wr = w * wpr - wi * wpi + wr;
            wi = wi * wpr + w * wpi + wi;
        }
    }
}

void InverseRealFFT1024(float* data)
{
    constexpr int n = 1024;
    const double theta = -kPi / (n / 2);
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    // Separate the spectra of the even and odd samples, bins k and n/2 - k together.
    for (int k = 1; k < n / 4; ++k) {
        const int i1 = 2 * k;
        const int i2 = i1 + 1;
        const int i3 = n - i1;
        const int i4 = i3 + 1;
        const float h1r = static_cast<float>(0.5 * (static_cast<double>(data[i1]) + data[i3]));
        const float h1i = static_cast<float>(0.5 * (static_cast<double>(data[i2]) - data[i4]));
        const float h2r = static_cast<float>(-0.5 * (static_cast<double>(data[i2]) + data[i4]));
        const float h2i = static_cast<float>(0.5 * (static_cast<double>(data[i1]) - data[i3]));
        data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        const double w = wr;
        wr = w * wpr - wi * wpi + wr;
        wi = wi * wpr + w * wpi + wi;
    }
    const float dc = data[0];
    data[0] = static_cast<float>(0.5 * (static_cast<double>(dc) + data[1]));
    data[1] = static_cast<float>(0.5 * (static_cast<double>(dc) - data[1]));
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
