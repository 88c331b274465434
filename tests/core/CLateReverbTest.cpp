#include "AllocationHook.h"

#include "engine/CLateReverb.h"
#include "engine/CRenderWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

// Allocations counted while a block is processed: the render path must make none.
namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
} // namespace

void OnAllocation(std::size_t)
{
    if (counting.load(std::memory_order_relaxed))
        ++allocations;
}

namespace {
constexpr int kResponse = 65000;

std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

// A mix that sounds only in a few stretches, so the direct convolution stays cheap.
std::vector<float> SparseMix(int frames, unsigned seed)
{
    std::vector<float> x(static_cast<size_t>(frames), 0.0f);
    const std::vector<float> noise = Noise(frames, seed);
    for (int start : {0, 30011, frames - 4000})
        for (int i = start; i < start + 1800 && i < frames; ++i)
            x[static_cast<size_t>(i)] = noise[static_cast<size_t>(i)];
    return x;
}

std::vector<double> DirectConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                      size_t length)
{
    std::vector<double> y(length, 0.0);
    for (size_t i = 0; i < x.size() && i < length; ++i) {
        if (x[i] == 0.0f)
            continue;
        const size_t n = std::min(h.size(), length - i);
        for (size_t k = 0; k < n; ++k)
            y[i + k] += static_cast<double>(x[i]) * h[k];
    }
    return y;
}

void Commit(CLateReverb& reverb, const std::vector<float>& left, const std::vector<float>& right)
{
    std::copy(left.begin(), left.end(), reverb.nextLateLeft);
    std::copy(right.begin(), right.end(), reverb.nextLateRight);
    reverb.PrepareLateResponse(static_cast<int>(left.size()));
    reverb.CommitLateResponse();
}

// Runs the mix through AddLateReverb in blocks of the given lengths (cycled), returning the
// interleaved output; dry holds what the block already carried.
std::vector<float> Render(CLateReverb& reverb, const std::vector<float>& x,
                          const std::vector<int>& blocks, float dry = 0.0f)
{
    std::vector<float> out(2 * x.size(), dry);
    size_t pos = 0;
    for (size_t b = 0; pos < x.size(); ++b) {
        const int frames =
            static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[b % blocks.size()]), x.size() - pos));
        std::copy(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos) + frames,
                  reverb.mix);
        reverb.AddLateReverb(out.data() + 2 * pos, frames);
        pos += static_cast<size_t>(frames);
    }
    return out;
}

// Worst difference over the largest reference value: float rounding of the transforms gives
// around 1e-7 here, a misplaced sample of the convolution gives its own size.
double RelativeError(const std::vector<float>& out, int channel, const std::vector<double>& want)
{
    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs(out[2 * i + static_cast<size_t>(channel)] - want[i]));
        peak = std::max(peak, std::abs(want[i]));
    }
    return worst / peak;
}

struct BlockCase {
    const char* name;
    std::vector<int> blocks;
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class LateReverbBlocks : public testing::TestWithParam<BlockCase>
{
};

TEST_P(LateReverbBlocks, EqualsDirectConvolution)
{
    // A full-level response to its last sample, so that what the transform would wrap is loud.
    const std::vector<float> left = Noise(kResponse, 1);
    const std::vector<float> right = Noise(kResponse, 2);
    const std::vector<float> x = SparseMix(100000, 3);
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    Commit(*reverb, left, right);
    const std::vector<float> out = Render(*reverb, x, GetParam().blocks);
    EXPECT_LT(RelativeError(out, 0, DirectConvolution(x, left, x.size())), 2e-6);
    EXPECT_LT(RelativeError(out, 1, DirectConvolution(x, right, x.size())), 2e-6);
}

INSTANTIATE_TEST_SUITE_P(
    CLateReverb, LateReverbBlocks,
    testing::Values(BlockCase{"b256", {256}}, BlockCase{"b537", {537}}, BlockCase{"b538", {538}},
                    BlockCase{"b896", {896}}, BlockCase{"mixed", {1, 896, 538, 13, 895, 537, 700}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(CLateReverb, OutputIsAddedToWhatTheBlockHolds)
{
    std::vector<float> h(100, 0.0f);
    h[3] = 0.5f;
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    Commit(*reverb, h, h);
    std::vector<float> x(20, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> out = Render(*reverb, x, {7}, 0.25f);
    for (size_t i = 0; i < x.size(); ++i) {
        const float want = i == 3 ? 0.75f : 0.25f;
        EXPECT_NEAR(out[2 * i], want, 1e-6) << i;
        EXPECT_NEAR(out[2 * i + 1], want, 1e-6) << i;
    }
}

TEST(CLateReverb, NewResponseAppliesFromTheNextBlockWhileTheOldTailPlaysOut)
{
    const std::vector<float> a = Noise(kResponse, 4);
    const std::vector<float> b = Noise(1000, 5);
    const std::vector<float> x = Noise(2 * 896, 6);
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kServerEqRingSize);
    Commit(*reverb, a, a);
    const size_t length = 70000;
    std::vector<float> out(2 * length, 0.0f);
    std::vector<float> first(x.begin(), x.begin() + 896), second(x.begin() + 896, x.end());
    size_t pos = 0;
    for (size_t block = 0; pos < length; ++block) {
        const int frames = static_cast<int>(std::min<size_t>(896, length - pos));
        std::fill(reverb->mix, reverb->mix + frames, 0.0f);
        if (block < 2)
            std::copy(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos) + frames,
                      reverb->mix);
        if (block == 1) {
            // Prepared while the old one is live, committed between blocks.
            std::copy(b.begin(), b.end(), reverb->nextLateLeft);
            std::copy(b.begin(), b.end(), reverb->nextLateRight);
            reverb->PrepareLateResponse(static_cast<int>(b.size()));
            reverb->CommitLateResponse();
        }
        reverb->AddLateReverb(out.data() + 2 * pos, frames);
        pos += static_cast<size_t>(frames);
    }
    std::vector<float> firstMix(x.size(), 0.0f), secondMix(x.size(), 0.0f);
    std::copy(first.begin(), first.end(), firstMix.begin());
    std::copy(second.begin(), second.end(), secondMix.begin() + 896);
    std::vector<double> want = DirectConvolution(firstMix, a, length);
    const std::vector<double> fromB = DirectConvolution(secondMix, b, length);
    for (size_t i = 0; i < length; ++i)
        want[i] += fromB[i];
    EXPECT_LT(RelativeError(out, 0, want), 2e-6);
    EXPECT_LT(RelativeError(out, 1, want), 2e-6);
}

TEST(CLateReverb, SilentResponseAndFreshObjectAddNothing)
{
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    const std::vector<float> x = Noise(3000, 7);
    EXPECT_EQ(Render(*reverb, x, {896}, 0.5f), std::vector<float>(6000, 0.5f));
    Commit(*reverb, Noise(500, 8), Noise(500, 9));
    std::fill(reverb->nextLateLeft, reverb->nextLateLeft + 100, 1.0f);
    reverb->PrepareLateResponse(0); // anechoic: whatever the spare array held
    reverb->CommitLateResponse();
    EXPECT_EQ(Render(*reverb, x, {896}, 0.5f), std::vector<float>(6000, 0.5f));
}

TEST(CLateReverb, ResponseIsCutAtTheLongestLength)
{
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    std::fill(reverb->nextLateLeft, reverb->nextLateLeft + CLateReverb::kTransformSize, 1.0f);
    std::fill(reverb->nextLateRight, reverb->nextLateRight + CLateReverb::kTransformSize, 1.0f);
    reverb->PrepareLateResponse(CLateReverb::kTransformSize);
    reverb->CommitLateResponse();
    EXPECT_EQ(reverb->lateLeft[CLateReverb::kMaxLateLength - 1], 1.0f);
    EXPECT_EQ(reverb->lateLeft[CLateReverb::kMaxLateLength], 0.0f);
    EXPECT_EQ(reverb->lateRight[CLateReverb::kTransformSize - 1], 0.0f);
    // Bin 0 of the spectrum is the sum of the response.
    EXPECT_NEAR(reverb->lateLeftSpectrum[0][0], CLateReverb::kMaxLateLength, 1e-2);
}

TEST(CLateReverb, BlocksAndCommitsAllocateNothing)
{
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kServerEqRingSize);
    const std::vector<float> h = Noise(kResponse, 15), eq = Noise(CLateReverb::kServerEqRingSize, 16);
    std::copy(h.begin(), h.end(), reverb->nextLateLeft);
    std::copy(h.begin(), h.end(), reverb->nextLateRight);
    reverb->PrepareLateResponse(kResponse);
    std::vector<float> buffer(2 * CLateReverb::kMaxBlockFrames, 0.25f);
    CRenderWorkers workers(4);
    counting = true;
    reverb->CommitLateResponse();
    for (int frames : {896, 538, 1}) {
        std::fill(reverb->mix, reverb->mix + frames, 0.5f);
        reverb->AddLateReverb(buffer.data(), frames);
        reverb->Equalise(buffer.data(), frames, eq.data(), eq.data(), 4096);
        reverb->Equalise(buffer.data(), frames, eq.data(), eq.data(), CLateReverb::kServerEqRingSize);
        reverb->Equalise(buffer.data(), frames, eq.data(), eq.data(), 50000, &workers);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

// The literal per-frame form: push, then read at delay 0.
void EqualiseFrameByFrame(CDelayLine& left, CDelayLine& right, float* buffer, int frames,
                          const float* eqLeft, const float* eqRight, int eqLength)
{
    for (int i = 0; i < frames; ++i) {
        left.Push(buffer[2 * i]);
        right.Push(buffer[2 * i + 1]);
        buffer[2 * i] = left.ReadFIR(eqLeft, 0.0f, eqLength);
        buffer[2 * i + 1] = right.ReadFIR(eqRight, 0.0f, eqLength);
    }
}

TEST(CLateReverb, EqualisationMatchesPerFrameReadFirBitForBit)
{
    // A small ring: the reads wrap every few blocks, and the longest filters leave no room for a
    // block, so they take the frame-by-frame form.
    constexpr int kRing = 5000;
    struct Case {
        int taps;
        bool sameArray;
    } const cases[] = {{1, false}, {7, true}, {300, false}, {4096, false}, {4500, true}, {kRing, true}};
    for (const Case& c : cases) {
        auto reverb = std::make_unique<CLateReverb>(kRing);
        CDelayLine left, right;
        left.SetSize(kRing);
        right.SetSize(kRing);
        const std::vector<float> eqLeft = Noise(c.taps, 10);
        const std::vector<float> eqRight = c.sameArray ? eqLeft : Noise(c.taps, 11);
        const std::vector<float> signal = Noise(2 * 9000, 12);
        std::vector<float> got = signal, want = signal;
        // Blocks of the render callbacks, and one longer call, which goes block by block.
        const int blocks[] = {896, 1, 537, 538, 256, 2000};
        for (int pos = 0, b = 0; pos < 9000; ++b) {
            const int frames = std::min(blocks[b % 6], 9000 - pos);
            reverb->Equalise(got.data() + 2 * pos, frames, eqLeft.data(), eqRight.data(), c.taps);
            EqualiseFrameByFrame(left, right, want.data() + 2 * pos, frames, eqLeft.data(),
                                 eqRight.data(), c.taps);
            pos += frames;
        }
        EXPECT_EQ(got, want) << c.taps << " taps";
    }
}

TEST(CLateReverb, EqualisationDelaysByItsTaps)
{
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    const float taps[] = {0.0f, 0.0f, 2.0f};
    std::vector<float> buffer = {1, -1, 2, -2, 3, -3, 4, -4};
    reverb->Equalise(buffer.data(), 4, taps, taps, 3);
    EXPECT_EQ(buffer, (std::vector<float>{0, 0, 0, 0, 2, -2, 4, -4}));
    EXPECT_EQ(reverb->eqRingLeft.size, CLateReverb::kDesktopEqRingSize);
}

TEST(CLateReverb, EqualisationLongerThanTheRingReadsTheWholeRingOnly)
{
    constexpr int kRing = 64;
    auto reverb = std::make_unique<CLateReverb>(kRing);
    CDelayLine left, right;
    left.SetSize(kRing);
    right.SetSize(kRing);
    const std::vector<float> taps = Noise(1000, 13);
    const std::vector<float> signal = Noise(2 * 500, 14);
    std::vector<float> got = signal, want = signal;
    reverb->Equalise(got.data(), 500, taps.data(), taps.data(), 1000);
    EqualiseFrameByFrame(left, right, want.data(), 500, taps.data(), taps.data(), kRing);
    EXPECT_EQ(got, want);
}
} // namespace
