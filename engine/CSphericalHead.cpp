#include "engine/CSphericalHead.h"

#include "engine/CHRIR.h"
#include "engine/HeadDistance.h"

#include <cmath>
#include <utility>
#include <algorithm>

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

// Both ears' packed spectra: DC and Nyquist real parts first, then bins 1 .. 511.
void EarSpectra(double distance, const double* earAngles, double rate, float* left, float* right)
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
