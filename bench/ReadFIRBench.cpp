/*
 * Times the delay line's FIR read in several forms: the library's per-output read, its portable
 * kernel, a scalar double-precision reference, whole-block reads through the default, AVX2 and
 * portable kernels, and a hand-written AVX-512 loop as a speed ceiling. Fixture fills a
 * 65000-sample ring with seeded noise and 65000 seeded taps; the push count decides whether reads
 * cross the ring's wrap point. Counters turn iterations into outputs per second and multiply-adds
 * per second.
 */
#include "engine/CDelayLine.h"
#include "engine/FirBlockKernel.h"
#include "engine/FirKernel.h"

#include <immintrin.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {
constexpr int kSize = 65000;

struct Fixture {
    CDelayLine line;
    std::vector<float> taps;
    explicit Fixture(int pushes)
    {
        line.SetSize(kSize);
        // Seed 1 gives every fixture the same samples and taps, so paths compare equal work.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (int i = 0; i < pushes; ++i)
            line.Push(uniform(rng));
        taps.resize(kSize);
        for (auto& t : taps)
            t = uniform(rng);
    }
};

// One double accumulator and a remainder per tap: the plain reading of the algorithm.
float NaiveReadFIR(const CDelayLine& line, const float* taps, float delay, int count)
{
    // The delay rounds to the nearest sample, so 3.0f gives k = 3. The read starts three places
    // behind writeIndex and walks back one sample per tap; adding size before the modulo keeps the
    // index non-negative, for example (2 - 5 + 65000) % 65000 = 64997.
    const int k = static_cast<int>(delay + 0.5);
    const int start = (line.writeIndex + line.size - k) % line.size;
    double sum = 0.0;
    for (int j = 0; j < count; ++j)
        sum += static_cast<double>(taps[j]) * line.buffer[(start - j + line.size) % line.size];
    return static_cast<float>(sum);
}

// Arg 0: taps; arg 1: 1 when the read crosses the wrap point.
void SetCounters(benchmark::State& state)
{
    const double taps = static_cast<double>(state.range(0));
    state.counters["samples/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    // MAC/s is the tap count per output, for example 2205 per iteration.
    state.counters["MAC/s"] = benchmark::Counter(taps, benchmark::Counter::kIsIterationInvariantRate);
}

int PushesFor(const benchmark::State& state)
{
    // Across the wrap: the newest sample sits just past index 0 of the ring.
    return state.range(1) ? kSize + 100 : kSize - 1;
}

void BM_ReadFIR(benchmark::State& state)
{
    Fixture f(PushesFor(state));
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.line.ReadFIR(f.taps.data(), 3.0f, count));
    SetCounters(state);
}

void BM_ReadFIRPortable(benchmark::State& state)
{
    Fixture f(PushesFor(state));
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFIRWith(f.line, f.taps.data(), 3.0f, count, FirRunPortable));
    SetCounters(state);
}

void BM_ReadFIRNaive(benchmark::State& state)
{
    Fixture f(PushesFor(state));
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(NaiveReadFIR(f.line, f.taps.data(), 3.0f, count));
    SetCounters(state);
}

// A whole block of one path: arg 0 taps, arg 1 frames; MAC/s counts every output's taps.
void BlockFIR(benchmark::State& state, FirBlockFn kernel)
{
    // Every block run uses the wrapped fill.
    Fixture f(kSize + 100);
    const int count = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    std::vector<float> out(frames);
    // Scratch is sized by the line's own BlockScratch for this tap and frame pair, and allocated
    // once outside the timed loop.
    std::vector<double> scratch(CDelayLine::BlockScratch(count, frames));
    for (auto _ : state) {
        ReadFIRBlockWith(f.line, f.taps.data(), 3.0f, count, frames, out.data(), scratch.data(), kernel);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts taps times frames per call; for example, 2205 taps by 896 frames make 1975680
    // multiply-adds.
    state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(count) * frames,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BlockFIR(benchmark::State& state)
{
    BlockFIR(state, kFirBlock);
}

void BM_BlockFIRAvx2(benchmark::State& state)
{
    // The AVX2 kernel is called only after the runtime check; otherwise the run is skipped.
    if (!FirAvx2Supported()) {
        state.SkipWithError("no AVX2");
        return;
    }
    BlockFIR(state, FirBlockAvx2);
}

void BM_BlockFIRPortable(benchmark::State& state)
{
    BlockFIR(state, FirBlockPortable);
}

// A hand-written AVX-512 loop for one output, as fast as a per-output read gets: eight taps per
// step into four independent accumulators, summed across lanes at the end (other bits than ReadFIR).
__attribute__((target("avx512f"))) float PeakFIR(const float* taps, const float* oldest, int count)
{
    __m512d a[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
    int j = 0;
    // Each outer step covers 32 taps; 2205 taps take 68 steps over 2176 taps, and the scalar loop
    // below handles the remaining 29.
    for (; j + 32 <= count; j += 32)
        for (int g = 0; g < 4; ++g)
            a[g] = _mm512_fmadd_pd(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(taps + j + 8 * g)),
                                   _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(oldest + j + 8 * g)), a[g]);
    double lanes[8];
    _mm512_storeu_pd(lanes, _mm512_add_pd(_mm512_add_pd(a[0], a[1]), _mm512_add_pd(a[2], a[3])));
    // Adds the lanes pairwise in a fixed order, so the result is the same on every call.
    double sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; j < count; ++j)
        sum += static_cast<double>(taps[j]) * oldest[j];
    return static_cast<float>(sum);
}

void BM_PeakLoop(benchmark::State& state)
{
    if (!FirAvx512Supported()) {
        state.SkipWithError("no AVX-512");
        return;
    }
    Fixture f(kSize - 1);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PeakFIR(f.taps.data(), f.line.buffer + 1000, count));
    SetCounters(state);
}

void BlockArgs(benchmark::internal::Benchmark* b)
{
    // Seven tap counts, all at 896 frames, one run each.
    for (int taps : {256, 300, 400, 512, 700, 1024, 2205})
        b->Args({taps, 896});
    b->ArgNames({"taps", "frames"});
}

void Args(benchmark::internal::Benchmark* b)
{
    // Four tap counts, each with and without the wrap, make eight runs.
    for (int taps : {1, 256, 512, 2205})
        for (int wrap : {0, 1})
            b->Args({taps, wrap});
    b->ArgNames({"taps", "wrap"});
}
} // namespace

BENCHMARK(BM_ReadFIR)->Apply(Args);
BENCHMARK(BM_ReadFIRPortable)->Apply(Args);
BENCHMARK(BM_ReadFIRNaive)->Apply(Args);
BENCHMARK(BM_BlockFIR)->Apply(BlockArgs);
BENCHMARK(BM_BlockFIRAvx2)->Apply(BlockArgs);
BENCHMARK(BM_BlockFIRPortable)->Apply(BlockArgs);
BENCHMARK(BM_PeakLoop)->Arg(256)->Arg(512)->Arg(2205)->ArgName("taps");
