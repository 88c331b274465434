#include "audio/InterleaveInPlace.h"

#include <utility>

// The in-shuffle by cycle leaders: for 2m values with 2m + 1 a power of three, the permutation
// i -> 2i mod (2m + 1) (indices from 1) has one cycle through each power of three below 2m + 1.
// A longer array is cut into such blocks: a rotation brings the block's second half next to its
// first half, the block is shuffled by its cycles, and the rest is handled the same way.
namespace {
// Half the block size: the largest m with 2m + 1 = 3^k <= 2n + 1; *power gets 3^k.
int BlockHalf(int n, int* power)
{
    int p = 1;
    while (p <= (2 * n + 1) / 3)
        p *= 3;
    *power = p;
    return (p - 1) / 2;
}
} // namespace

void ReverseRange(int start, float* data, int count)
{
    float* lo = data + start;
    float* hi = lo + count - 1;
    while (lo < hi)
        std::swap(*lo++, *hi--);
}

void InterleaveInPlace(float* data, int count)
{
    float* a = data;
    int n = count / 2;
    while (n > 0) {
        int power;
        const int m = BlockHalf(n, &power);
        // a(m+1) .. a(n) b(1) .. b(m) -> b(1) .. b(m) a(m+1) .. a(n)
        ReverseRange(m, a, n - m);
        ReverseRange(n, a, m);
        ReverseRange(m, a, n);
        const int modulus = 2 * m + 1;
        for (int leader = 1; leader < power; leader *= 3) {
            int i = leader;
            float carried = a[i - 1];
            do {
                const int j = 2 * i % modulus;
                std::swap(carried, a[j - 1]);
                i = j;
            } while (i != leader);
        }
        a += 2 * m;
        n -= m;
    }
}

void DeinterleaveInPlace(float* data, int count)
{
    // The block halves InterleaveInPlace takes, undone from the last block to the first.
    int halves[64];
    int blocks = 0;
    for (int n = count / 2; n > 0;) {
        int power;
        halves[blocks] = BlockHalf(n, &power);
        n -= halves[blocks++];
    }
    int offset = 2 * (count / 2);
    int n = 0;
    for (int b = blocks - 1; b >= 0; --b) {
        const int m = halves[b];
        n += m;
        offset -= 2 * m;
        float* a = data + offset;
        const int modulus = 2 * m + 1;
        for (int leader = 1; leader < modulus; leader *= 3) {
            int i = leader;
            const float first = a[i - 1];
            for (int j = 2 * i % modulus; j != leader; j = 2 * i % modulus) {
                a[i - 1] = a[j - 1];
                i = j;
            }
            a[i - 1] = first;
        }
        ReverseRange(m, a, n);
        ReverseRange(m, a, n - m);
        ReverseRange(n, a, m);
    }
}
