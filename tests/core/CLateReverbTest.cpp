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

struct ConvolutionCase {
    BlockCase blocks;
    int response;
};

void PrintTo(const ConvolutionCase& c, std::ostream* os)
{
    *os << c.blocks.name << " response " << c.response;
}

class LateReverbBlocks : public testing::TestWithParam<ConvolutionCase>
{
};

// Responses sounding to their last sample (so that every partition and the end of the longest
// one count), of every reach: the direct head alone, the short partitions, the long ones.
TEST_P(LateReverbBlocks, EqualsDirectConvolution)
{
    const int length = GetParam().response;
    const std::vector<float> left = Noise(length, 1);
    const std::vector<float> right = Noise(length, 2);
    const std::vector<float> x = SparseMix(100000, 3);
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    Commit(*reverb, left, right);
    const std::vector<float> out = Render(*reverb, x, GetParam().blocks.blocks);
    EXPECT_LT(RelativeError(out, 0, DirectConvolution(x, left, x.size())), 2e-6);
    EXPECT_LT(RelativeError(out, 1, DirectConvolution(x, right, x.size())), 2e-6);
}

std::vector<ConvolutionCase> ConvolutionCases()
{
    const BlockCase blocks[] = {{"b256", {256}}, {"b441", {441}}, {"b537", {537}}, {"b538", {538}},
                                {"b896", {896}}, {"mixed", {1, 896, 538, 13, 895, 537, 700, 441}}};
    std::vector<ConvolutionCase> cases;
    for (const BlockCase& b : blocks)
        for (int response : {kResponse, 5000, 300, 1})
            cases.push_back({b, response});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CLateReverb, LateReverbBlocks, testing::ValuesIn(ConvolutionCases()),
                         [](const testing::TestParamInfo<ConvolutionCase>& info) {
                             return std::string(info.param.blocks.name) + "_" + std::to_string(info.param.response);
                         });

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

// Responses committed between blocks: each input sample is convolved with the response in force
// when its block was rendered, its reverberation playing out whole after later commits. Commits
// land anywhere in the partitions' segments, two may come without a block between them (the
// first of them then never sounds), and one may bring silence.
TEST(CLateReverb, EachInputKeepsTheResponseItCameInUnder)
{
    const std::vector<float> a = Noise(kResponse, 4), b = Noise(1000, 5), unused = Noise(3000, 6);
    const std::vector<float> d = Noise(20000, 7), silence;
    struct Commitment {
        int beforeBlock;
        const std::vector<float>* response;
    } const schedule[] = {{0, &a}, {1, &b}, {3, &unused}, {3, &d}, {4, &a}, {5, &silence}, {6, &d}};
    constexpr int kSounding = 7; // blocks with input; the rest lets the reverberation play out
    const size_t length = 70000;
    for (int block : {896, 441, 537, 538, 256}) {
        SCOPED_TRACE(block);
        auto reverb = std::make_unique<CLateReverb>(CLateReverb::kServerEqRingSize);
        const std::vector<float> x = Noise(kSounding * block, 8);
        std::vector<float> out(2 * length, 0.0f);
        // The input, split by the response it came in under.
        std::vector<std::vector<float>> parts;
        std::vector<const std::vector<float>*> partResponse;
        size_t pos = 0;
        for (int n = 0; pos < length; ++n) {
            for (const Commitment& c : schedule) {
                if (c.beforeBlock != n)
                    continue;
                std::copy(c.response->begin(), c.response->end(), reverb->nextLateLeft);
                std::copy(c.response->begin(), c.response->end(), reverb->nextLateRight);
                reverb->PrepareLateResponse(static_cast<int>(c.response->size()));
                reverb->CommitLateResponse();
                parts.emplace_back(x.size(), 0.0f);
                partResponse.push_back(c.response);
            }
            const int frames = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), length - pos));
            for (int i = 0; i < frames; ++i) {
                const size_t at = pos + static_cast<size_t>(i);
                reverb->mix[i] = at < x.size() ? x[at] : 0.0f;
                if (at < x.size())
                    parts.back()[at] = x[at];
            }
            reverb->AddLateReverb(out.data() + 2 * pos, frames);
            pos += static_cast<size_t>(frames);
        }
        std::vector<double> want(length, 0.0);
        for (size_t p = 0; p < parts.size(); ++p) {
            const std::vector<double> y = DirectConvolution(parts[p], *partResponse[p], length);
            for (size_t i = 0; i < length; ++i)
                want[i] += y[i];
        }
        EXPECT_LT(RelativeError(out, 0, want), 2e-6);
        EXPECT_LT(RelativeError(out, 1, want), 2e-6);
    }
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
    // The first blocks still play what came in under the response before.
    Render(*reverb, std::vector<float>(1000, 0.0f), {896});
    EXPECT_EQ(Render(*reverb, x, {896}, 0.5f), std::vector<float>(6000, 0.5f));
}

TEST(CLateReverb, ResponseIsCutAtTheLongestLength)
{
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    std::fill(reverb->nextLateLeft, reverb->nextLateLeft + CLateReverb::kResponseSize, 1.0f);
    std::fill(reverb->nextLateRight, reverb->nextLateRight + CLateReverb::kResponseSize, 1.0f);
    reverb->PrepareLateResponse(CLateReverb::kResponseSize);
    reverb->CommitLateResponse();
    EXPECT_EQ(reverb->lateLeft[CLateReverb::kMaxLateLength - 1], 1.0f);
    EXPECT_EQ(reverb->lateLeft[CLateReverb::kMaxLateLength], 0.0f);
    EXPECT_EQ(reverb->lateRight[CLateReverb::kResponseSize - 1], 0.0f);
    // An impulse sounds for exactly the first kMaxLateLength frames.
    std::vector<float> x(CLateReverb::kMaxLateLength + 2000, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> out = Render(*reverb, x, {896});
    for (size_t i = 0; i < x.size(); ++i) {
        const float want = i < static_cast<size_t>(CLateReverb::kMaxLateLength) ? 1.0f : 0.0f;
        ASSERT_NEAR(out[2 * i], want, 1e-6) << i;
        ASSERT_NEAR(out[2 * i + 1], want, 1e-6) << i;
    }
}

// A scene opened, created or reset starts from silence: nothing of the late reverberation still
// to play, nothing of the input the convolution collected, nothing in the equalisation rings.
TEST(CLateReverb, ClearTailsForgetsEverythingStillToPlay)
{
    const std::vector<float> h = Noise(kResponse, 10), eq = Noise(300, 11);
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kDesktopEqRingSize);
    Commit(*reverb, h, h);
    Render(*reverb, Noise(5000, 12), {441});
    // Also with a commit whose flush is still due.
    Commit(*reverb, Noise(2000, 13), Noise(2000, 14));
    std::vector<float> eqBlock = Noise(2 * 441, 15);
    reverb->Equalise(eqBlock.data(), 441, eq.data(), eq.data(), 300);
    EXPECT_TRUE(reverb->StillToPlay());
    reverb->ClearTails();
    EXPECT_FALSE(reverb->StillToPlay());
    EXPECT_EQ(Render(*reverb, std::vector<float>(kResponse + 5000, 0.0f), {441}),
              std::vector<float>(2 * (kResponse + 5000), 0.0f));
    std::vector<float> silent(2 * 441, 0.0f);
    reverb->Equalise(silent.data(), 441, eq.data(), eq.data(), 300);
    EXPECT_EQ(silent, std::vector<float>(2 * 441, 0.0f));
    // And from then on the convolution of the new input alone.
    const std::vector<float> x = SparseMix(20000, 16);
    const std::vector<float> out = Render(*reverb, x, {441});
    const std::vector<float> now = Noise(2000, 13);
    EXPECT_LT(RelativeError(out, 0, DirectConvolution(x, now, x.size())), 2e-6);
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
    reverb->ClearTails();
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
