#include "engine/CDeviateStream.h"

#include "engine/RandomKernels.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kWords = 624;

double Coordinate(std::uint32_t u)
{
    return u * 2.3283064365386963e-10 * 2.0 - 1.0;
}
} // namespace

void CDeviateStream::Add(std::uint32_t u1, std::uint32_t u2, int after)
{
    const double x = Coordinate(u1);
    const double y = Coordinate(u2);
    x1[count] = x;
    squared[count] = y * y + x * x;
    end[count] = after;
    ++count;
}

void CDeviateStream::FormDeviates()
{
    // As CRandom::Gaussian forms them: sqrt(ln s x -2 / s) x x1 (plus mean 0 at deviation 1).
    for (int i = 0; i < count; ++i)
        logs[i] = std::log(squared[i]);
    BestPolarDeviates()(x1, squared, logs, deviate, count);
#ifndef ORVANTA_SERVER
    for (int i = 0; i < count; ++i)
        deviate[i] = 0.0 + deviate[i];
#endif
}

void CDeviateStream::MoveTo(int offset)
{
    random.next = random.state + offset;
    random.left = kWords - offset;
}

double CDeviateStream::Next()
{
    for (;;) {
        if (taken < count) {
            if (owed > 0) {
                const auto n = static_cast<int>(std::min<long long>(owed, count - taken));
                taken += n;
                owed -= n;
                MoveTo(end[taken - 1]);
                continue;
            }
            MoveTo(end[taken]);
            return deviate[taken++];
        }
        if (owed > 0) {
            random.SkipGaussians(owed);
            owed = 0;
        }
        Fill();
    }
}

void CDeviateStream::Settle()
{
    if (owed > 0) {
        const auto n = static_cast<int>(std::min<long long>(owed, count - taken));
        if (n > 0) {
            taken += n;
            owed -= n;
            MoveTo(end[taken - 1]);
        }
        random.SkipGaussians(owed);
        owed = 0;
    }
    count = 0;
    taken = 0;
}

void CDeviateStream::Fill()
{
    count = 0;
    taken = 0;
    if (random.left < 2) {
        // An attempt that reaches the end of the words: through Next, which regenerates them.
        const std::uint32_t u1 = random.Next();
        const std::uint32_t u2 = random.Next();
        if (AcceptsPair(u1, u2)) {
            Add(u1, u2, static_cast<int>(random.next - random.state));
            FormDeviates();
        }
        return;
    }
    const AcceptedFourFn acceptedFour = BestAcceptedFour();
    const std::uint32_t* words = random.next;
    const int base = static_cast<int>(words - random.state);
    const int pairs = random.left / 2;
    int pair = 0;
    for (; pair + 4 <= pairs && count + 4 <= kBatch; pair += 4) {
        const int mask = acceptedFour(words + 2 * pair);
        for (int i = 0; i < 4; ++i) {
            if ((mask & (1 << i)) == 0)
                continue;
            const int at = 2 * (pair + i);
            Add(TemperWord(words[at]), TemperWord(words[at + 1]), base + at + 2);
        }
    }
    // The last few pairs of the words, one at a time.
    for (; pair < pairs && count < kBatch; ++pair) {
        const std::uint32_t u1 = TemperWord(words[2 * pair]);
        const std::uint32_t u2 = TemperWord(words[2 * pair + 1]);
        if (AcceptsPair(u1, u2))
            Add(u1, u2, base + 2 * pair + 2);
    }
    if (count == 0)
        MoveTo(base + 2 * pairs); // every attempt left in the words was rejected
    FormDeviates();
}
