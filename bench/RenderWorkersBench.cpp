// A call of the render workers' pool as a block makes it: the workers asleep (blocks come
// milliseconds apart), then Run of a few trivial items. A call wakes only the workers its items
// can use, so 2 items cost about the same with 8 threads as with 2; 8 items with 8 threads show
// what waking them all costs. With normal scheduling, and at the render thread's real-time
// priority where the system allows it (the workers take it too); the median and 99th percentile
// of the calls beside the mean.
#include "engine/CRenderWorkers.h"
#include "platform/CRealtimePriority.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

void BM_RunAfterSleep(benchmark::State& state)
{
    const int items = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    std::optional<CRealtimePriority> priority;
    if (state.range(2) != 0)
        priority.emplace("Playback");
    CRenderWorkers workers(threads);
    std::vector<int> out(static_cast<std::size_t>(items), 0);
    const CRenderWorkers::Task task = [](void* context, int item, int) {
        static_cast<int*>(context)[item] = item;
    };
    std::vector<double> calls;
    for (auto _ : state) {
        // Long enough for every worker to stop watching and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = Clock::now();
        workers.Run(items, task, out.data());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        calls.push_back(seconds);
        benchmark::DoNotOptimize(out.data());
    }
    std::sort(calls.begin(), calls.end());
    state.counters["median_us"] = 1e6 * calls[calls.size() / 2];
    state.counters["p99_us"] = 1e6 * calls[calls.size() * 99 / 100];
    state.counters["realtime"] = priority && priority->Raised() ? 1 : 0;
}
BENCHMARK(BM_RunAfterSleep)
    ->ArgsProduct({{2, 8}, {2, 8}, {0, 1}})
    ->ArgNames({"items", "threads", "realtime"})
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
} // namespace
