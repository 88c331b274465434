#include "engine/CDelayLine.h"
#include "engine/CLateReverb.h"
#include "engine/CRenderWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    const std::vector<float> signal = Noise(2 * kFrames, 3);
    for (const Case& c : cases) {
        const std::vector<float> eqLeft = Noise(c.taps, 4);
        const std::vector<float> eqRight = c.sameArray ? eqLeft : Noise(c.taps, 5);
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
