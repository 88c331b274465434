// The window layer's GUI-thread services: a call from a worker thread onto the GUI loop and
// back (median and 99th percentile of 10,000), beside a bare condition-variable hand-over
// between two threads (the floor any such call stands on); and the timer's period jitter over
// 100 ticks of 100 ms.
#include "platform/window/CHeadlessLoop.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Sorts the samples in place and reads the median at index size/2 and the 99th percentile at
// size*99/100; with 10,000 samples these are indexes 5000 and 9900, so the vector must not be
// empty.
void ReportPercentiles(benchmark::State& state, std::vector<double>& microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

void DispatcherCallRoundTrip(benchmark::State& state)
{
    constexpr int calls = 10000;
    // The loop lives on the GUI thread's stack, and the promise hands its address over only once
    // it is constructed; it stays valid until Run returns after Quit.
    std::promise<CHeadlessLoop*> ready;
    std::thread gui([&] {
        CHeadlessLoop loop;
        ready.set_value(&loop);
        loop.Run();
    });
    CHeadlessLoop* loop = ready.get_future().get();
    std::vector<double> microseconds;
    for (auto _ : state)
    {
        microseconds.clear();
        int counter = 0;
        for (int i = 0; i < calls; ++i)
        {
            Clock::time_point start = Clock::now();
            // Each sample spans one Call made from this thread onto the GUI loop; counter is
            // captured by reference so the work cannot be dropped.
            loop->Dispatcher().Call([&] { ++counter; });
            microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        benchmark::DoNotOptimize(counter);
    }
    ReportPercentiles(state, microseconds);
    // Quit lets Run return on the GUI thread so join can finish; after that the loop is destroyed
    // and the pointer must not be used.
    loop->Quit(0);
    gui.join();
}

// Two threads hand a flag to and fro under one mutex and condition variable.
void BareHandOverRoundTrip(benchmark::State& state)
{
    constexpr int calls = 10000;
    std::mutex lock;
    std::condition_variable changed;
    int request = 0, answer = 0;
    bool stop = false;
    // The answering thread holds the mutex except while it waits, and answers each request by
    // copying request into answer.
    std::thread other([&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;)
        {
            changed.wait(guard, [&] { return stop || request != answer; });
            if (stop)
                return;
            answer = request;
            changed.notify_all();
        }
    });
    std::vector<double> microseconds;
    for (auto _ : state)
    {
        microseconds.clear();
        for (int i = 0; i < calls; ++i)
        {
            Clock::time_point start = Clock::now();
            std::unique_lock<std::mutex> guard(lock);
            ++request;
            changed.notify_all();
            // The predicate skips spurious wake-ups and this thread's own notify; notify_all is
            // used because both sides wait on the one condition variable.
            changed.wait(guard, [&] { return answer == request; });
            guard.unlock();
            microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    ReportPercentiles(state, microseconds);
    {
        // Stop is set under the mutex so the waiting predicate cannot miss it between its check
        // and its sleep.
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    changed.notify_all();
    other.join();
}

void TimerPeriodJitter(benchmark::State& state)
{
    constexpr int ticks = 100;
    std::vector<double> periods;
    std::vector<double> lateness; // behind the period's grid
    for (auto _ : state)
    {
        CHeadlessLoop loop;
        std::vector<Clock::time_point> times;
        Clock::time_point start = Clock::now();
        // The timer quits the loop on its 101st tick, which gives 101 times and 100 periods.
        loop.Timers().Start(100, [&] {
            times.push_back(Clock::now());
            if (static_cast<int>(times.size()) == ticks + 1)
                loop.Quit(0);
        });
        loop.Run();
        periods.clear();
        lateness.clear();
        for (size_t i = 1; i < times.size(); ++i)
            periods.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
        for (size_t i = 0; i < times.size(); ++i)
            lateness.push_back(std::chrono::duration<double, std::milli>(times[i] - start).count() - 100.0 * (i + 1));
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["median_late_ms"] = lateness[lateness.size() / 2];
    state.counters["max_late_ms"] = lateness.back();
    // The standard deviation is taken about the measured mean and divided by n, while the worst
    // deviation is measured against the nominal 100 ms.
    double mean = 0, worst = 0, square = 0;
    for (double p : periods)
        mean += p / periods.size();
    for (double p : periods)
    {
        worst = std::max(worst, std::fabs(p - 100.0));
        square += (p - mean) * (p - mean) / periods.size();
    }
    state.counters["mean_period_ms"] = mean;
    state.counters["stddev_ms"] = std::sqrt(square);
    state.counters["max_deviation_ms"] = worst;
}
}

// One iteration each, since a single run already makes 10,000 calls or waits about 10 s of ticks.
BENCHMARK(DispatcherCallRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareHandOverRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TimerPeriodJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
