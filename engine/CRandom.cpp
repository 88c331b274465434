/*
 * Implements a Mersenne Twister. Next returns tempered state words and calls Reload, which twists
 * the state, once they run out. Gaussian deviates come from the polar method: DrawPair rejects
 * pairs until one lies inside the unit circle. The skip calls use up exactly the same words
 * without taking the logarithm or square root.
 */
#include "engine/CRandom.h"

#include "engine/RandomKernels.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>

namespace {
constexpr int kN = 624;
} // namespace

CRandom::CRandom() : state{}
{
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    Seed(now + GetTickCount());
}

CRandom::CRandom(const CRandom& other)
{
    *this = other;
}

CRandom& CRandom::operator=(const CRandom& other)
{
    if (this != &other) {
        std::copy(std::begin(other.state), std::end(other.state), state);
        // The pointer is rebased into this object's own array, so the copy reads its own words and
        // not the original's.
        next = other.next == nullptr ? nullptr : state + (other.next - other.state);
        left = other.left;
    }
    return *this;
}

void CRandom::Seed(std::uint32_t seed)
{
    state[0] = seed | 1u;
    for (int j = 1; j < kN; ++j)
        state[j] = state[j - 1] * 69069u;
    state[kN] = 0;
    next = state;
    // With left at 0, the first Next drops it to -1 and calls Reload, so the state is twisted
    // before any output.
    left = 0;
}

std::uint32_t CRandom::Reload()
{
    // Reload returns word 0 itself, so 623 words remain, read from state + 1 onward.
    left = kN - 1;
    next = state + 1;
    BestRandomKernels().twist(state);
    return TemperWord(state[0]);
}

std::uint32_t CRandom::Next()
{
    if (--left < 0)
        return Reload();
    return TemperWord(*next++);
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
    // factor = sqrt(-2 ln s / s).
    factor = std::sqrt(std::log(s) * -2.0 / s);
}

void CRandom::SkipGaussian()
{
    double x1 = 0.0;
    DrawPair(x1);
}

void CRandom::SkipGaussians(long long count)
{
    const SkipPairsFn skipPairs = BestRandomKernels().skipPairs;
    while (count > 0) {
        // Bulk testing needs at least one whole pair in the current words; each attempt the kernel
        // reports moves next on by two words.
        if (left >= 2) {
            // Whole attempts within the current words, tested in bulk.
            const int taken = skipPairs(next, left / 2, count);
            next += 2 * taken;
            left -= 2 * taken;
            continue;
        }
        // An attempt that reaches the end of the words: one at a time, regenerating on the way.
        const std::uint32_t u1 = Next();
        const std::uint32_t u2 = Next();
        if (AcceptsPair(u1, u2))
            --count;
    }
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
