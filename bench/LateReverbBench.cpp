#include "engine/CBlockRenderer.h"
#include "engine/CLateReverb.h"
#include "engine/CRenderWorkers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {
constexpr int kN = CLateReverb::kTransformSize;
constexpr int kBlock = CLateReverb::kMaxBlockFrames;

std::vector<float> Noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(gen);
    return v;
}

std::unique_ptr<CLateReverb> WithResponse(int ringSize)
{
    auto reverb = std::make_unique<CLateReverb>(ringSize);
    const std::vector<float> left = Noise(CLateReverb::kMaxLateLength, 1);
    const std::vector<float> right = Noise(CLateReverb::kMaxLateLength, 2);
    std::copy(left.begin(), left.end(), reverb->nextLateLeft);
    std::copy(right.begin(), right.end(), reverb->nextLateRight);
    reverb->PrepareLateResponse(CLateReverb::kMaxLateLength);
    reverb->CommitLateResponse();
    return reverb;
}

void SetBlockCounters(benchmark::State& state)
{
    state.counters["blocks/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// A 65000-sample response, 896-frame blocks (the wrap is corrected in every block).
void BM_LateReverbBlock(benchmark::State& state)
{
    auto reverb = WithResponse(CLateReverb::kDesktopEqRingSize);
    const std::vector<float> x = Noise(kBlock, 3);
    std::vector<float> buffer(2 * kBlock, 0.0f);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), reverb->mix);
        reverb->AddLateReverb(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetBlockCounters(state);
}
BENCHMARK(BM_LateReverbBlock)->Unit(benchmark::kMicrosecond);

// The plain reading of the algorithm, on the same arrays: the whole mix padded, every slot
// multiplied, the tails added to and then shifted in separate passes, no wrap correction.
void BM_LateReverbBlockPlain(benchmark::State& state)
{
    auto reverb = WithResponse(CLateReverb::kDesktopEqRingSize);
    CLateReverb& r = *reverb;
    const std::vector<float> x = Noise(kBlock, 3);
    std::vector<float> buffer(2 * kBlock, 0.0f);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), r.mix);
        std::fill(r.mix + kBlock, r.mix + kN, 0.0f);
        fftwf_execute(r.planMix);
        for (int b = 0; b < kN; ++b) {
            const float re = r.mixSpectrum[b][0], im = r.mixSpectrum[b][1];
            r.wetLeftSpectrum[b][0] = re * r.lateLeftSpectrum[b][0] - im * r.lateLeftSpectrum[b][1];
            r.wetLeftSpectrum[b][1] = re * r.lateLeftSpectrum[b][1] + im * r.lateLeftSpectrum[b][0];
            r.wetRightSpectrum[b][0] = re * r.lateRightSpectrum[b][0] - im * r.lateRightSpectrum[b][1];
            r.wetRightSpectrum[b][1] = re * r.lateRightSpectrum[b][1] + im * r.lateRightSpectrum[b][0];
        }
        fftwf_execute(r.planWetLeft);
        fftwf_execute(r.planWetRight);
        for (int j = 0; j < kN; ++j) {
            r.tailLeft[j] += r.wetLeft[j] * (1.0f / kN);
            r.tailRight[j] += r.wetRight[j] * (1.0f / kN);
        }
        for (int i = 0; i < kBlock; ++i) {
            buffer[2 * static_cast<size_t>(i)] += r.tailLeft[i];
            buffer[2 * static_cast<size_t>(i) + 1] += r.tailRight[i];
        }
        std::memmove(r.tailLeft, r.tailLeft + kBlock, sizeof(float) * (kN - kBlock));
        std::memmove(r.tailRight, r.tailRight + kBlock, sizeof(float) * (kN - kBlock));
        std::fill(r.tailLeft + kN - kBlock, r.tailLeft + kN, 0.0f);
        std::fill(r.tailRight + kN - kBlock, r.tailRight + kN, 0.0f);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetBlockCounters(state);
}
BENCHMARK(BM_LateReverbBlockPlain)->Unit(benchmark::kMicrosecond);

// One forward transform alone, for scale.
void BM_LateReverbForwardTransform(benchmark::State& state)
{
    auto reverb = WithResponse(CLateReverb::kDesktopEqRingSize);
    for (auto _ : state) {
        fftwf_execute(reverb->planMix);
        benchmark::DoNotOptimize(reverb->mixSpectrum);
    }
}
BENCHMARK(BM_LateReverbForwardTransform)->Unit(benchmark::kMicrosecond);

void BM_LateResponseRebuild(benchmark::State& state)
{
    auto reverb = WithResponse(CLateReverb::kDesktopEqRingSize);
    for (auto _ : state) {
        reverb->PrepareLateResponse(CLateReverb::kMaxLateLength);
        benchmark::DoNotOptimize(reverb->nextLateLeftSpectrum);
    }
}
BENCHMARK(BM_LateResponseRebuild)->Unit(benchmark::kMicrosecond);

// Equalisation of one 896-frame stereo block; args: taps, threads (0: every core, through a
// pool as the views use it; 1: no pool). Real time at 44100 Hz needs a block in 20.3 ms.
void BM_Equalise(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const int threads = state.range(1) == 0 ? CBlockRenderer::DefaultThreads() : static_cast<int>(state.range(1));
    CRenderWorkers workers(threads);
    auto reverb = std::make_unique<CLateReverb>(CLateReverb::kServerEqRingSize);
    const std::vector<float> eqLeft = Noise(taps, 4), eqRight = Noise(taps, 5);
    std::vector<float> buffer = Noise(2 * kBlock, 6);
    for (auto _ : state) {
        reverb->Equalise(buffer.data(), kBlock, eqLeft.data(), eqRight.data(), taps,
                         threads > 1 ? &workers : nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    SetBlockCounters(state);
    state.counters["threads"] = threads;
    state.counters["MAC/s"] = benchmark::Counter(2.0 * kBlock * taps,
                                                 benchmark::Counter::kIsIterationInvariantRate);
    state.counters["realtime"] = benchmark::Counter(
        kBlock / 44100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Equalise)
    ->ArgsProduct({{2048, 4096, 8192, 220500}, {1, 0}})
    ->ArgNames({"taps", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
