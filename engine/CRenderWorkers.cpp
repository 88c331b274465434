#include "engine/CRenderWorkers.h"

#include <immintrin.h>

namespace {
// Spins before sleeping: the stages of one block follow each other within microseconds, while
// between blocks the threads sleep.
constexpr int kSpins = 4000;
} // namespace

CRenderWorkers::CRenderWorkers(int count) : threads(count < 1 ? 1 : count)
{
    pool.reserve(static_cast<std::size_t>(threads - 1));
    for (int worker = 1; worker < threads; ++worker)
        pool.emplace_back(&CRenderWorkers::WorkerLoop, this, worker);
}

CRenderWorkers::~CRenderWorkers()
{
    stopping.store(true, std::memory_order_relaxed);
    round.fetch_add(1, std::memory_order_release);
    round.notify_all();
    for (std::thread& thread : pool)
        thread.join();
}

void CRenderWorkers::Run(int count, Task work, void* data)
{
    if (count <= 0)
        return;
    if (threads == 1 || count == 1) {
        for (int item = 0; item < count; ++item)
            work(data, item, 0);
        return;
    }
    task = work;
    context = data;
    items = count;
    nextItem.store(0, std::memory_order_relaxed);
    busy.store(threads - 1, std::memory_order_relaxed);
    round.fetch_add(1, std::memory_order_release);
    round.notify_all();
    TakeItems(0);
    int spins = 0;
    for (int left = busy.load(std::memory_order_acquire); left != 0; left = busy.load(std::memory_order_acquire)) {
        if (++spins < kSpins)
            _mm_pause();
        else
            busy.wait(left, std::memory_order_acquire);
    }
}

void CRenderWorkers::TakeItems(int worker)
{
    for (int item = nextItem.fetch_add(1, std::memory_order_relaxed); item < items;
         item = nextItem.fetch_add(1, std::memory_order_relaxed))
        task(context, item, worker);
}

void CRenderWorkers::WorkerLoop(int worker)
{
    std::uint32_t seen = 0; // the round at construction: no call can have been missed
    for (;;) {
        int spins = 0;
        std::uint32_t now = round.load(std::memory_order_acquire);
        for (; now == seen; now = round.load(std::memory_order_acquire)) {
            if (++spins < kSpins)
                _mm_pause();
            else
                round.wait(seen, std::memory_order_acquire);
        }
        seen = now;
        if (stopping.load(std::memory_order_relaxed))
            return;
        TakeItems(worker);
        if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1)
            busy.notify_one();
    }
}
