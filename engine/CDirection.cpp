#include "engine/CDirection.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kPiF = 3.1415927f;

float Wrap(float angle)
{
    while (angle > kPi)
        angle = angle - kTwoPiF;
    while (angle < -kPi)
        angle = angle + kTwoPiF;
    return angle;
}
} // namespace

CDirection::CDirection(float azimuth, float elevation)
{
    Set(azimuth, elevation);
}

void CDirection::Set(float az, float el)
{
    el = Wrap(el);
    az = Wrap(az);
    if (el > kHalfPi) {
        el = static_cast<float>(kPi - el);
        az = az + kPiF;
    }
    if (el < -kHalfPi) {
        el = static_cast<float>(-kPi - el);
        az = az + kPiF;
    }
    azimuth = az;
    elevation = el;
}
