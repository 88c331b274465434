#include "engine/CDelayLine.h"
#include "engine/FirKernel.h"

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

void Args(benchmark::internal::Benchmark* b)
{
    for (int taps : {1, 256, 512, 2205})
        for (int wrap : {0, 1})
            b->Args({taps, wrap});
    b->ArgNames({"taps", "wrap"});
}
} // namespace

BENCHMARK(BM_ReadFIR)->Apply(Args);
BENCHMARK(BM_ReadFIRPortable)->Apply(Args);
BENCHMARK(BM_ReadFIRNaive)->Apply(Args);
