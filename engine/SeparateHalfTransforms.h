#pragma once

#include <cmath>

// First step of an inverse real transform of 2 * bins samples: separates the packed spectrum
// (DC and Nyquist real parts first, then bins 1 .. bins-1) into the half-length complex spectrum
// of the even and odd samples, in place. Intermediates are rounded to float as the stored
// responses were made; T is the storage type (float or double).
template <typename T>
void SeparateHalfTransforms(T* data, int bins)
{
    constexpr double kPi = 3.141592653589793;
    const int n = bins * 2;
    const double theta = -kPi / bins;
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    // Bins k and bins - k are separated together.
    for (int k = 1; k < n / 4; ++k) {
        const int i1 = 2 * k;
        const int i2 = i1 + 1;
        const int i3 = n - i1;
        const int i4 = i3 + 1;
        const float h1r = static_cast<float>(0.5 * (static_cast<double>(data[i1]) + data[i3]));
        const float h1i = static_cast<float>(0.5 * (static_cast<double>(data[i2]) - data[i4]));
        const float h2r = static_cast<float>(-0.5 * (static_cast<double>(data[i2]) + data[i4]));
        const float h2i = static_cast<float>(0.5 * (static_cast<double>(data[i1]) - data[i3]));
        data[i1] = static_cast<T>(h1r + wr * h2r - wi * h2i);
        data[i2] = static_cast<T>(h1i + wr * h2i + wi * h2r);
        data[i3] = static_cast<T>(h1r - wr * h2r + wi * h2i);
        data[i4] = static_cast<T>(-h1i + wr * h2i + wi * h2r);
        const double w = wr;
        wr = w * wpr - wi * wpi + wr;
        wi = wi * wpr + w * wpi + wi;
    }
    const double a = data[0];
    const double b = data[1];
    data[0] = static_cast<T>(0.5 * (a + b));
    data[1] = static_cast<T>(0.5 * (a - b));
}
