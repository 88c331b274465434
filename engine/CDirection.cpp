#include "engine/CDirection.h"

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kPiF = 3.1415927f;
// From here up a binade's float grid is too coarse for the step to land on a tie, so every step
// that stays in the binade moves by the same amount.
constexpr float kUniformSteps = 16.0f;

// The value `angle > pi` reaches by repeated float subtractions of 2 pi that stay within its
// binade, taken in one move; at least one subtraction. From 2^27 up a subtraction no longer
// changes the value and the loop would never end: such an angle (and infinity) is reduced by the
// exact remainder instead, which is NaN for infinity.
float StepDown(float angle)
{
    const float next = angle - kTwoPiF;
    if (angle < kUniformSteps)
        return next;
    const double step = static_cast<double>(angle) - next;
    if (step == 0.0 || std::isinf(angle))
        return static_cast<float>(std::fmod(static_cast<double>(angle), static_cast<double>(kTwoPiF)));
    int exponent = 0;
    std::frexp(angle, &exponent);
    const double low = std::ldexp(1.0, exponent - 1);
    // Subtractions that start at or above low + 2 pi stay in the binade and move by `step`.
    const double count = std::floor((static_cast<double>(angle) - kTwoPiF - low) / step) + 1.0;
    if (count < 1.0)
        return next;
    return static_cast<float>(angle - count * step);
}

// While angle > pi subtract 2 pi, then while angle < -pi add it, each result rounded to float.
// Rounding is symmetric, so the climb from below is the descent of the negated angle.
float Wrap(float angle)
{
    while (angle > kPi)
        angle = StepDown(angle);
    while (angle < -kPi)
        angle = -StepDown(-angle);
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
