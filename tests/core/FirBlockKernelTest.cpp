/*
 * Checks that the block FIR kernels give exactly the float bits of CDelayLine::ReadFIR computed
 * sample by sample, for every kernel the machine supports. Signal makes input whose cancelling
 * spikes expose any change in summation order. CheckBlock records ReadFIR after each push, then
 * reads the same block at once with each kernel through ReadFIRBlockWith. The add kernels are
 * checked by feeding runs of taps into shared sums finished by FirBlockFinish; smaller tests pin
 * BlockFits, the empty filter and CopyHistory across the ring's end.
 */
#include "engine/CDelayLine.h"
#include "engine/FirBlockKernel.h"
#include "engine/FirKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
struct Kernel {
    const char* name;
    FirBlockFn fn;
};

std::vector<Kernel> KernelsOfThisMachine()
{
    // The portable kernel always runs; the vector ones only where the processor supports them.
    std::vector<Kernel> kernels = {{"portable", FirBlockPortable}};
    if (FirAvx2Supported())
        kernels.push_back({"avx2", FirBlockAvx2});
    if (FirAvx512Supported())
        kernels.push_back({"avx512", FirBlockAvx512});
    return kernels;
}

bool SameBits(float a, float b)
{
    // Compares bit patterns, so +0 and −0 differ and NaNs compare by payload.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Small samples with now and then a huge one followed by its negative: where the two meet equal
// taps they cancel, so the rounding of each partial sum shows in the float result, and any other
// order or grouping of the sums gives other bits.
class Signal
{
public:
    explicit Signal(std::mt19937& rng) : rng(rng) {}
    float Next()
    {
        // A spike is always followed by its exact negative on the next call.
        if (pendingSpike != 0.0f) {
            const float v = -pendingSpike;
            pendingSpike = 0.0f;
            return v;
        }
        if (rng() % 48 == 0) {
            // About one sample in 48 becomes a spike of magnitude 2^40 up to 2^41, with random
            // sign.
            pendingSpike = std::ldexp(1.0f + std::abs(uniform(rng)), 40) * (uniform(rng) < 0 ? -1.0f : 1.0f);
            return pendingSpike;
        }
        return uniform(rng) * 100.0f;
    }

private:
    std::mt19937& rng;
    std::uniform_real_distribution<float> uniform{-1.0f, 1.0f};
    float pendingSpike = 0.0f;
};

// Pushes a block sample by sample, keeping what ReadFIR gives after each push, then reads the
// same block at once with every kernel.
void CheckBlock(CDelayLine& line, Signal& signal, const std::vector<float>& taps, int count, float delay,
                int frames)
{
    // want[i] is the filter output just after the i-th push, which the block read must reproduce
    // for its frame i.
    std::vector<float> want(frames);
    for (int i = 0; i < frames; ++i) {
        line.Push(signal.Next());
        want[i] = line.ReadFIR(taps.data(), delay, count);
    }
    // Scratch is sized by BlockScratch for this count and frame number, and one buffer serves
    // every kernel.
    std::vector<double> scratch(CDelayLine::BlockScratch(count, frames));
    for (const Kernel& kernel : KernelsOfThisMachine()) {
        // One extra slot holds a sentinel that catches a write past the block.
        std::vector<float> got(frames + 1, 12345.0f);
        ReadFIRBlockWith(line, taps.data(), delay, count, frames, got.data(), scratch.data(), kernel.fn);
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(SameBits(got[i], want[i]))
                << kernel.name << " count " << count << " delay " << delay << " frames " << frames << " output "
                << i << ": " << got[i] << " != " << want[i];
        ASSERT_EQ(got[frames], 12345.0f) << kernel.name << " wrote past the block";
    }
}

TEST(FirBlockKernel, EveryKernelGivesTheBitsOfReadFIR)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    constexpr int kSize = 5200;
    CDelayLine line;
    line.SetSize(kSize);
    Signal signal(rng);
    std::vector<float> taps(4096);
    // taps.size() is even, so j + 1 stays in range; the pairs of equal taps are what let spikes
    // cancel.
    for (std::size_t j = 0; j < taps.size(); j += 2)
        taps[j] = taps[j + 1] = uniform(rng);
    std::vector<int> counts;
    for (int c = 1; c <= 40; ++c)
        counts.push_back(c);
    for (int c : {255, 256, 257, 511, 512, 513, 2205, 4095, 4096})
        counts.push_back(c);
    // 109 counts in all: 1 to 40, sizes around 256, 512 and 4096, 2205, and 60 random ones up to
    // 4096.
    for (int n = 0; n < 60; ++n)
        counts.push_back(1 + static_cast<int>(rng() % 4096));
    const int frameChoices[] = {1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 40, 441, 512, 895, 896};
    for (std::size_t n = 0; n < counts.size(); ++n) {
        const int count = counts[n];
        const int frames = frameChoices[n % std::size(frameChoices)];
        // Every delay whose block still fits the ring, the largest included; the pushes before
        // each block move the window across the ring's end again and again.
        const int maxDelay = kSize - count - frames + 1;
        const int k = n % 3 == 0 ? maxDelay : static_cast<int>(rng() % (maxDelay + 1));
        ASSERT_TRUE(CDelayLine::BlockFits(k, count, frames, kSize));
        const float fraction = (n % 2 == 0 ? 0.3f : -0.4f);
        // At k = 0 the fraction is +0.2, so the delay never goes negative; otherwise it alternates
        // between k + 0.3 and k − 0.4.
        const float delay = static_cast<float>(k) + (k == 0 ? 0.2f : fraction);
        CheckBlock(line, signal, taps, count, delay, frames);
    }
}

struct AddKernel {
    const char* name;
    FirBlockAddFn fn;
};

std::vector<AddKernel> AddKernelsOfThisMachine()
{
    std::vector<AddKernel> kernels = {{"portable", FirBlockAddPortable}};
    if (FirAvx2Supported())
        kernels.push_back({"avx2", FirBlockAddAvx2});
    if (FirAvx512Supported())
        kernels.push_back({"avx512", FirBlockAddAvx512});
    return kernels;
}

TEST(FirBlockKernel, RunsOfTapsCarriedInSumsGiveTheBitsOfTheWholeFilter)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Signal signal(rng);
    struct Case {
        int count, frames, run;
    } const cases[] = {{1, 1, 4}, {7, 33, 4}, {1000, 896, 8}, {2205, 441, 64}, {5003, 896, 2048},
                       {5003, 37, 1000}, {4096, 895, 4096}, {9, 9, 12}};
    for (const Case& c : cases) {
        // x holds count + frames − 1 samples, the input every output of the block needs.
        std::vector<double> taps(c.count), x(c.count + c.frames - 1);
        for (std::size_t j = 0; j < taps.size(); j += 2)
            taps[j] = uniform(rng);
        for (std::size_t j = 1; j < taps.size(); j += 2)
            taps[j] = taps[j - 1];
        for (double& v : x)
            v = signal.Next();
        std::vector<float> want(c.frames);
        FirBlockPortable(taps.data(), c.count, x.data(), c.frames, want.data());
        // Each of the four sum rows has 3 spare slots past the frames, which must still hold 0
        // afterwards.
        const int stride = c.frames + 3;
        for (const AddKernel& kernel : AddKernelsOfThisMachine()) {
            std::vector<double> sums(4 * static_cast<std::size_t>(stride), 0.0);
            // Taps are fed in runs of at most c.run; a run starting at tap from reads x at offset
            // count − from − run. For example, 5003 taps in runs of 2048 give runs of 2048, 2048
            // and 907, the last reading x from 0.
            for (int from = 0; from < c.count; from += c.run) {
                const int run = std::min(c.run, c.count - from);
                kernel.fn(taps.data() + from, run, x.data() + c.count - from - run, c.frames, sums.data(), stride);
            }
            std::vector<float> got(c.frames + 1, 12345.0f);
            // FirBlockFinish turns the four rows of double sums into floats that must equal
            // FirBlockPortable over the whole filter.
            FirBlockFinish(sums.data(), stride, c.frames, got.data());
            for (int i = 0; i < c.frames; ++i)
                ASSERT_TRUE(SameBits(got[i], want[i])) << kernel.name << " count " << c.count << " run " << c.run
                                                       << " output " << i << ": " << got[i] << " != " << want[i];
            ASSERT_EQ(got[c.frames], 12345.0f);
            for (int m = 0; m < 4; ++m)
                for (int i = c.frames; i < stride; ++i)
                    ASSERT_EQ(sums[m * stride + i], 0.0) << kernel.name << " wrote past the block";
        }
    }
}

TEST(FirBlockKernel, BlockFitsOnlyWhileEveryReadSampleIsInTheRing)
{
    // BlockFits holds while the delay is not negative and delay + count + frames − 1 stays within
    // the size: 10 + 90 + 1 − 1 = 100 fits a ring of 100, while 11 does not.
    EXPECT_TRUE(CDelayLine::BlockFits(0, 1, 1, 1));
    EXPECT_TRUE(CDelayLine::BlockFits(10, 90, 1, 100));
    EXPECT_FALSE(CDelayLine::BlockFits(11, 90, 1, 100));
    EXPECT_TRUE(CDelayLine::BlockFits(10, 50, 41, 100));
    EXPECT_FALSE(CDelayLine::BlockFits(10, 50, 42, 100));
    EXPECT_FALSE(CDelayLine::BlockFits(-1, 10, 1, 100));
}

TEST(FirBlockKernel, EmptyFilterGivesZeros)
{
    CDelayLine line;
    line.SetSize(64);
    for (int i = 0; i < 70; ++i)
        line.Push(static_cast<float>(i));
    std::vector<float> out(8, 5.0f);
    double scratch[16];
    // Zero taps with a null pointer: all eight outputs must be +0.0, replacing the 5.0 fill.
    line.ReadFIRBlock(nullptr, 3.0f, 0, 8, out.data(), scratch);
    for (float v : out)
        EXPECT_TRUE(SameBits(v, 0.0f));
}

TEST(CDelayLine, CopyHistoryWalksAcrossTheRingsEnd)
{
    CDelayLine line;
    line.SetSize(10);
    for (int i = 1; i <= 13; ++i)
        line.Push(static_cast<float>(i)); // newest 13 sits at index 3
    double window[10];
    // CopyHistory(lo, hi, out) writes, oldest first, the samples hi down to lo pushes back: 9 to 0
    // back gives 4 to 13 across the wrap, and 5 to 2 back gives 8 to 11.
    line.CopyHistory(0, 9, window);
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(window[t], 4.0 + t) << t;
    line.CopyHistory(2, 5, window);
    EXPECT_EQ(window[0], 8.0);
    EXPECT_EQ(window[3], 11.0);
}
} // namespace
