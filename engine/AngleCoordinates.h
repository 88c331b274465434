#pragma once

#include <cmath>

// The angle between two directions (c = cos, s = sin of each elevation; cd, sd of the azimuth
// difference) is atan2(y, x) of these. Shared by AngularDistance and the HRIR grid build, which
// reuses the sines and cosines it can.
inline void AngleCoordinates(float c1, float s1, float c2, float s2, float cd, float sd, double& x, double& y)
{
    const double across = static_cast<double>(c2) * sd;
    const double along = static_cast<double>(c1) * s2 - static_cast<double>(s1) * c2 * cd;
    y = std::sqrt(across * across + along * along);
    x = static_cast<double>(s1) * s2 + static_cast<double>(c1) * c2 * cd;
}

inline float Cos(double angle)
{
    return static_cast<float>(std::cos(angle));
}

inline float Sin(double angle)
{
    return static_cast<float>(std::sin(angle));
}
