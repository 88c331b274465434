/*
 * Times one block of the block renderer on a KEMAR scene of n sources, in either the plain mix or
 * the PCA mix, with one thread or the renderer's default count. Each case builds the scene and
 * sizes the renderer for its sources and PCA terms. It then fills a Mix whose samples come through
 * Scene::TakeSample and calls Render once per iteration into a stereo buffer and a mono buffer.
 * Its counters turn the block time into a real-time factor and a multiply-accumulate rate.
 */
#include "bench/BenchKemarScene.h"
#include "engine/CBlockRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {
using namespace benchscene;

// Arg 0: sources; arg 1: threads (0 = all cores); arg 2: 1 for the PCA mix with 16 terms.
void BM_BlockRenderer(benchmark::State& state)
{
    const int sources = static_cast<int>(state.range(0));
    const bool pca = state.range(2) != 0;
    Scene scene(sources, pca);
    if (!scene.loaded || !scene.bank) {
        state.SkipWithError("KEMAR set did not load");
        return;
    }
    const int threads = state.range(1) == 0 ? CBlockRenderer::DefaultThreads() : static_cast<int>(state.range(1));
    CBlockRenderer renderer(threads);
    renderer.Reserve(sources, kPcaTerms);
    CBlockRenderer::Mix mix;
    mix.frames = kFrames;
    // The path mask is 0x7F in the PCA mode and 0xFF otherwise, so the PCA case sets one bit
    // fewer.
    mix.paths = pca ? 0x7F : 0xFF;
    mix.pca = pca ? 1 : 0;
    mix.basis = scene.store.basis.data();
    mix.basisTerms = kPcaTerms;
    mix.basisLength = scene.store.basisLength;
    // The middle callback ignores both its arguments and returns 0 for every filter.
    mix.source = {&scene, [](void*, const CSpatialFilter&) { return 0; }, &Scene::TakeSample};
    std::vector<float> buffer(2 * kFrames), mono(kFrames);
    for (auto _ : state) {
        renderer.Render(*scene.bank, mix, buffer.data(), mono.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    const double blockSeconds = kFrames / static_cast<double>(kRate);
    // Real-time factor: seconds of work per second of audio (wall clock; threads run in parallel).
    state.counters["RTF"] = benchmark::Counter(blockSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
    state.counters["GMAC/audio_s"] = scene.MacsPerFrame(pca) * kRate / 1e9;
    state.counters["threads"] = threads;
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int pca : {0, 1})
        for (int threads : {1, 0})
            for (int sources : {1, 8, 32})
                b->Args({sources, threads, pca});
    b->ArgNames({"sources", "threads", "pca"});
}
} // namespace

BENCHMARK(BM_BlockRenderer)->Apply(Args)->UseRealTime()->Unit(benchmark::kMillisecond);
