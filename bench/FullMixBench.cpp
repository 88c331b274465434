// The full plain mix of a view's block, as the render callbacks run it: every source through its
// eight KEMAR paths (direct, six reflections with the wall filter, early response) by the block
// renderer, then the late reverberation of the room's response. Side by side: the pool sized by
// the process (all cores, or one under taskset -c 0) and one thread; the desktop's 896-frame and
// the server's 441-frame blocks; 0.3 s and 1.47 s of late reverberation.
//
// Counters: rtf, wall-clock seconds per second of audio (the render thread's deadline); cpu_rtf,
// the process's CPU seconds per second of audio (what the pool costs the machine).
#include "bench/BenchFullMix.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

namespace {
using namespace benchscene;

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Args: sources, block frames, late reverberation in ms, threads (0: sized by the process).
void BM_FullMix(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(1));
    FullMix full(static_cast<int>(state.range(0)), frames, static_cast<double>(state.range(2)) / 1000.0,
                 static_cast<int>(state.range(3)));
    if (!full.Ready()) {
        state.SkipWithError("KEMAR set did not load");
        return;
    }
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state)
        full.Block();
    const double audio = static_cast<double>(state.iterations()) * frames / kRate;
    state.counters["cpu_rtf"] = (ProcessCpuSeconds() - cpuStart) / audio;
    state.counters["rtf"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() / audio;
    state.counters["threads"] = full.Threads();
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int sources : {8, 32})
        for (int frames : {896, 441})
            for (int ms : {300, 1470})
                for (int threads : {0, 1})
                    b->Args({sources, frames, ms, threads});
    b->ArgNames({"sources", "frames", "ms", "threads"});
}
} // namespace

BENCHMARK(BM_FullMix)->Apply(Args)->UseRealTime()->Unit(benchmark::kMillisecond);
