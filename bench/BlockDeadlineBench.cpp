// Blocks rendered on their clock, as a stream renders them: a thread raised to real-time
// scheduling where the system permits it (as the stream loops raise theirs) renders the full
// plain mix of n KEMAR sources with 1.47 s of late reverberation once per block period for a
// while (60 s, or ORVANTA_DEADLINE_SECONDS), and the time of every block is kept. Run it beside a
// load (stress-ng --cpu 8) to see what other work does to the worst block.
//
// Counters: worst_ms and p99_ms of the blocks' times, budget_ms (the block period), over (blocks
// longer than the period), realtime (1 when the thread got SCHED_FIFO).
#include "bench/BenchFullMix.h"
#include "platform/CRealtimePriority.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
using namespace benchscene;
using Clock = std::chrono::steady_clock;

double RunSeconds()
{
    const char* text = std::getenv("ORVANTA_DEADLINE_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 60.0;
    return seconds > 0.0 ? seconds : 60.0;
}

struct Paced {
    std::vector<double> blockMs;
    bool realtime = false;
};

// Args: sources, block frames, threads (0: sized by the process).
void BM_BlockDeadlines(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(1));
    FullMix full(static_cast<int>(state.range(0)), frames, 1.47, static_cast<int>(state.range(2)));
    if (!full.Ready()) {
        state.SkipWithError("KEMAR set did not load");
        return;
    }
    const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * frames / kRate));
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(RunSeconds()));
    Paced paced;
    paced.blockMs.reserve(static_cast<std::size_t>(length / period) + 16);
    for (auto _ : state) {
        std::thread render([&] {
            CRealtimePriority priority("Playback");
            paced.realtime = priority.Raised();
            const Clock::time_point end = Clock::now() + length;
            Clock::time_point next = Clock::now();
            while (next < end) {
                const Clock::time_point start = Clock::now();
                full.Block();
                paced.blockMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        render.join();
    }
    std::vector<double> sorted = paced.blockMs;
    std::sort(sorted.begin(), sorted.end());
    const double budget = std::chrono::duration<double, std::milli>(period).count();
    state.counters["blocks"] = static_cast<double>(sorted.size());
    state.counters["worst_ms"] = sorted.empty() ? 0.0 : sorted.back();
    state.counters["p99_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100];
    state.counters["median_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    state.counters["budget_ms"] = budget;
    state.counters["over"] = static_cast<double>(std::count_if(sorted.begin(), sorted.end(), [budget](double ms) { return ms > budget; }));
    state.counters["realtime"] = paced.realtime ? 1 : 0;
    state.counters["threads"] = full.Threads();
}

void Args(benchmark::internal::Benchmark* b)
{
    for (int sources : {8, 32})
        for (int frames : {896, 441})
            for (int threads : {0, 1})
                b->Args({sources, frames, threads});
    b->ArgNames({"sources", "frames", "threads"});
}
} // namespace

BENCHMARK(BM_BlockDeadlines)->Apply(Args)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
