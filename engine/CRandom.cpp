#include "engine/CRandom.h"

#include "platform/TickCount.h"

#include <cmath>
#include <ctime>

namespace {
constexpr int kN = 624;
constexpr int kM = 397;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7FFFFFFFu;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;

std::uint32_t Temper(std::uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
} // namespace

CRandom::CRandom() : state{}
{
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    Seed(now + GetTickCount());
}

void CRandom::Seed(std::uint32_t seed)
{
    state[0] = seed | 1u;
    for (int j = 1; j < kN; ++j)
        state[j] = state[j - 1] * 69069u;
    state[kN] = 0;
    next = state;
    left = 0;
}

std::uint32_t CRandom::Reload()
{
    left = kN - 1;
    next = state + 1;
    // Words in place and in order; the index arithmetic is split where the partners wrap.
    const auto twist = [this](int j, std::uint32_t partner, std::uint32_t far) {
        const std::uint32_t y = (state[j] & kUpper) | (partner & kLower);
        state[j] = far ^ (y >> 1) ^ ((partner & 1u) ? kMatrix : 0u);
    };
    int j = 0;
    for (; j < kN - kM; ++j)
        twist(j, state[j + 1], state[j + kM]);
    for (; j < kN - 1; ++j)
        twist(j, state[j + 1], state[j + kM - kN]);
    twist(kN - 1, state[0], state[kM - 1]);
    return Temper(state[0]);
}

std::uint32_t CRandom::Next()
{
    if (--left < 0)
        return Reload();
    return Temper(*next++);
}

double CRandom::DrawPair(double& x1)
{
    double s = 0.0;
    do {
        x1 = Next() * 2.3283064365386963e-10 * 2.0 - 1.0;
        const double x2 = Next() * 2.3283064365386963e-10 * 2.0 - 1.0;
        s = x2 * x2 + x1 * x1;
    } while (s == 0.0 || s >= 1.0);
    return s;
}

void CRandom::DrawPolar(double& factor, double& x1)
{
    const double s = DrawPair(x1);
    factor = std::sqrt(std::log(s) * -2.0 / s);
}

void CRandom::SkipGaussian()
{
    double x1 = 0.0;
    DrawPair(x1);
}

#ifdef ORVANTA_SERVER
double CRandom::Gaussian()
{
    double factor = 0.0;
    double x1 = 0.0;
    DrawPolar(factor, x1);
    return factor * x1;
}
#else
double CRandom::Gaussian(double mean, double deviation)
{
    double factor = 0.0;
    double x1 = 0.0;
    DrawPolar(factor, x1);
    return mean + deviation * factor * x1;
}
#endif
