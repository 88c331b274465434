/*
 * Hands out deviates from a batch that Fill forms over the generator's current words. end[]
 * records the word offset where each accepted attempt finishes, so MoveTo can place the generator
 * as if each deviate had been drawn alone. Skips pile up in owed: they first use up the batch and
 * then go to SkipGaussians.
 */
#include "engine/CDeviateStream.h"

#include "engine/RandomKernels.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kWords = 624;

double Coordinate(std::uint32_t u)
{
    // Scales a word into a coordinate of the square the polar method samples; word 0 gives -1.
    return u * 2.3283064365386963e-10 * 2.0 - 1.0;
}
} // namespace

void CDeviateStream::MoveTo(int offset)
{
    // Words before offset count as used; left is what remains of the state.
    random.next = random.state + offset;
    random.left = kWords - offset;
}

double CDeviateStream::Next()
{
    for (;;) {
        if (taken < count) {
            if (owed > 0) {
                // Owed deviates use the batch first; the generator then stands after the last one
                // used, and the loop looks again in case the batch is now spent.
                const auto n = static_cast<int>(std::min<long long>(owed, count - taken));
                taken += n;
                owed -= n;
                MoveTo(end[taken - 1]);
                continue;
            }
            // The generator stands after the attempt whose deviate is returned.
            MoveTo(end[taken]);
            return deviate[taken++];
        }
        if (owed > 0) {
            // Batch spent: the rest of the skips go to the generator from where the batch left it.
            random.SkipGaussians(owed);
            owed = 0;
        }
        Fill();
    }
}

double CDeviateStream::Exact() const
{
    // Needs a prior Next; recomputes that deviate with std::log in place of the near logarithm.
    const int last = taken - 1;
    const double factor = std::sqrt(std::log(squared[last]) * -2.0 / squared[last]);
#ifdef ORVANTA_SERVER
    return factor * x1[last];
#else
    return 0.0 + 1.0 * factor * x1[last];
#endif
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
    // The batch is dropped, so the next Next forms a new one from where the generator now stands.
    count = 0;
    taken = 0;
}

void CDeviateStream::Fill()
{
    count = 0;
    taken = 0;
    // The single attempt may cross a regeneration; a rejected one leaves count 0, and Next calls
    // Fill again.
    if (random.left < 2) {
        // An attempt that reaches the end of the words: through Next, which regenerates them.
        const std::uint32_t u1 = random.Next();
        const std::uint32_t u2 = random.Next();
        const double x = Coordinate(u1);
        const double y = Coordinate(u2);
        const double s = y * y + x * x;
        if (s == 0.0 || s >= 1.0)
            return;
        x1[0] = x;
        squared[0] = s;
        end[0] = static_cast<int>(random.next - random.state);
        count = 1;
    } else {
        const int base = static_cast<int>(random.next - random.state);
        // Each attempt takes two words, so through[i] counts attempts and end[i] is a word offset.
        const int pairs = random.left / 2;
        int through[kBatch + 4];
        count = BestRandomKernels().acceptedAttempts(random.next, pairs, kBatch, x1, squared, through);
        for (int i = 0; i < count; ++i)
            end[i] = base + 2 * through[i];
        if (count == 0) {
            // Skips past the rejected attempts so the next Fill starts on fresh words.
            MoveTo(base + 2 * pairs); // every attempt left in the words was rejected
            return;
        }
    }
    // sqrt(ln s x -2 / s) x x1, as CRandom::Gaussian forms it but for the logarithm.
    BestRandomKernels().nearLogs(squared, logs, count);
    BestRandomKernels().polarDeviates(x1, squared, logs, deviate, count);
}
