#include "engine/CDelayLine.h"
#include "engine/CLateReverb.h"
#include "engine/CRenderWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {
std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v)
        x = dist(gen);
    return v;
}

// Taps in equal pairs.
std::vector<float> PairedTaps(int n, unsigned seed)
{
    std::vector<float> v = Noise(n, seed);
    for (int j = 1; j < n; j += 2)
        v[j] = v[j - 1];
    return v;
}

// Noise with now and then a huge sample followed by its negative, in both ears: where they meet
// a pair of equal taps they cancel, so the rounding of each partial sum shows in the float
// result and another order or grouping of the sums gives other bits.
std::vector<float> Signal(int frames, unsigned seed)
{
    std::vector<float> v = Noise(2 * frames, seed);
    for (int i = 40; i + 1 < frames; i += 97) {
        for (int ear = 0; ear < 2; ++ear) {
            const float spike = std::ldexp(1.0f + std::abs(v[2 * i + ear]), 40);
            v[2 * i + ear] = spike;
            v[2 * (i + 1) + ear] = -spike;
        }
    }
    return v;
}

constexpr int kFrames = 2000;
// A render callback block, a single frame, and a call longer than a block.
constexpr int kBlocks[] = {896, 1, 1103};

// The literal form, frame by frame: push, then read at delay 0.
std::vector<float> PerFrame(int ring, const std::vector<float>& signal, const float* eqLeft, const float* eqRight,
                            int taps)
{
    CDelayLine left, right;
    left.SetSize(ring);
    right.SetSize(ring);
    std::vector<float> out = signal;
    for (int i = 0; i < kFrames; ++i) {
        left.Push(out[2 * i]);
        right.Push(out[2 * i + 1]);
        out[2 * i] = left.ReadFIR(eqLeft, 0.0f, taps);
        out[2 * i + 1] = right.ReadFIR(eqRight, 0.0f, taps);
    }
    return out;
}

TEST(CLateReverbThreads, EqualisationGivesThePerFrameBitsWhateverTheThreads)
{
    struct Case {
        int taps;
        int ring;
        bool sameArray;
    } const cases[] = {
        {50000, CLateReverb::kServerEqRingSize, false},
        // As long as the ring: a block's pushes overwrite samples its first outputs read.
        {50000, 50000, true},
        {CLateReverb::kThreadedEqTaps, CLateReverb::kDesktopEqRingSize, false},
        {CLateReverb::kThreadedEqTaps - 1, CLateReverb::kDesktopEqRingSize, false},
    };
    const std::vector<float> signal = Signal(kFrames, 3);
    for (const Case& c : cases) {
        const std::vector<float> eqLeft = PairedTaps(c.taps, 4);
        const std::vector<float> eqRight = c.sameArray ? eqLeft : PairedTaps(c.taps, 5);
        const std::vector<float> want = PerFrame(c.ring, signal, eqLeft.data(), eqRight.data(), c.taps);
        for (int threads : {1, 2, 8}) {
            CRenderWorkers workers(threads);
            auto reverb = std::make_unique<CLateReverb>(c.ring);
            std::vector<float> got = signal;
            for (int pos = 0, b = 0; pos < kFrames; ++b) {
                const int frames = std::min(kBlocks[b % 3], kFrames - pos);
                reverb->Equalise(got.data() + 2 * pos, frames, eqLeft.data(), eqRight.data(), c.taps, &workers);
                pos += frames;
            }
            EXPECT_EQ(got, want) << c.taps << " taps, ring " << c.ring << ", " << threads << " threads";
        }
    }
}
} // namespace
