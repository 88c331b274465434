// The render workers' pool wakes only the workers that a call's items can use.
#include "engine/CRenderWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr int kThreads = 8;

// What the workers' wake hook saw: per worker, how often it woke and the last call it woke in.
struct Wakes {
    std::mutex lock;
    std::condition_variable changed;
    long long call = 0; // the call under way, set by the test before each Run
    std::vector<int> count = std::vector<int>(kThreads, 0);
    std::vector<long long> lastCall = std::vector<long long>(kThreads, 0);

    static void Hook(void* context, int worker)
    {
        auto* wakes = static_cast<Wakes*>(context);
        std::lock_guard<std::mutex> hold(wakes->lock);
        ++wakes->count[static_cast<std::size_t>(worker)];
        wakes->lastCall[static_cast<std::size_t>(worker)] = wakes->call;
        wakes->changed.notify_all();
    }

    // Until worker has woken for call or a later one.
    bool WaitWoken(int worker, long long wanted)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::minutes(1),
                                [&] { return lastCall[static_cast<std::size_t>(worker)] >= wanted; });
    }
};

// With 8 threads, each call of n items wakes workers 1 to n - 1 (all seven from 8 items on) and
// no other, however many calls are made; every item still runs once per call. A worker woken for
// a call wakes after it began, so waiting for each woken worker's wake leaves no wake in flight,
// and once the pool is gone the counts are final.
TEST(CRenderWorkers, ACallWakesOnlyTheWorkersItsItemsCanUse)
{
    constexpr int kCalls = 20;
    for (int items : {2, 3, 5, 8, 20}) {
        SCOPED_TRACE(items);
        const int woken = std::min(items - 1, kThreads - 1);
        Wakes wakes;
        std::vector<int> ran(static_cast<std::size_t>(items), 0);
        {
            CRenderWorkers workers(kThreads);
            workers.SetWakeHook(&Wakes::Hook, &wakes);
            for (int call = 1; call <= kCalls; ++call) {
                {
                    std::lock_guard<std::mutex> hold(wakes.lock);
                    wakes.call = call;
                }
                workers.Run(
                    items, [](void* context, int item, int) { ++(*static_cast<std::vector<int>*>(context))[static_cast<std::size_t>(item)]; },
                    &ran);
                for (int worker = 1; worker <= woken; ++worker)
                    ASSERT_TRUE(wakes.WaitWoken(worker, call)) << "worker " << worker << ", call " << call;
            }
        }
        for (int worker = woken + 1; worker < kThreads; ++worker)
            EXPECT_EQ(wakes.count[static_cast<std::size_t>(worker)], 0) << "worker " << worker;
        for (int n : ran)
            EXPECT_EQ(n, kCalls);
    }
}

} // namespace
