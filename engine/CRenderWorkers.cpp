#include "engine/CRenderWorkers.h"

#include <chrono>
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

namespace {
using Clock = std::chrono::steady_clock;

// A worker that has run out of items watches for the next call this long before it sleeps: calls
// that follow each other directly (the PCA mix's two) find it awake; blocks come milliseconds
// apart, and watching for them would cost more than waking.
constexpr auto kWorkerSpin = std::chrono::microseconds(10);
// Run watches the items that workers are still running this long before it sleeps on them: about
// what being woken costs.
constexpr auto kCallerSpin = std::chrono::microseconds(50);

constexpr int kItemBits = 16;
constexpr std::uint64_t kItemMask = (std::uint64_t{1} << kItemBits) - 1;
constexpr int kMaxItemsPerCall = static_cast<int>(kItemMask);
constexpr std::uint64_t kNoScheduling = ~std::uint64_t{0};

int NextItem(std::uint64_t word)
{
    return static_cast<int>(word & kItemMask);
}

int ItemCount(std::uint64_t word)
{
    return static_cast<int>((word >> kItemBits) & kItemMask);
}

// Pauses until done() holds or the time is up; true when it holds.
template <class Done> bool SpinUntil(Done done, Clock::duration limit)
{
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        for (int n = 0; n < 32; ++n) {
            if (done())
                return true;
            _mm_pause();
        }
        if (Clock::now() >= end)
            return done();
    }
}
} // namespace

CRenderWorkers::CRenderWorkers(int count) : threads(count < 1 ? 1 : count), wake(new WakeWord[static_cast<std::size_t>(threads)])
{
    pool.reserve(static_cast<std::size_t>(threads - 1));
    for (int worker = 1; worker < threads; ++worker)
        pool.emplace_back(&CRenderWorkers::WorkerLoop, this, worker);
}

CRenderWorkers::~CRenderWorkers()
{
    stopping.store(true, std::memory_order_relaxed);
    for (int worker = 1; worker < threads; ++worker) {
        wake[worker].count.fetch_add(1, std::memory_order_release);
        wake[worker].count.notify_one();
    }
    for (std::thread& thread : pool)
        thread.join();
}

void CRenderWorkers::SetWakeHook(WakeHook hook, void* data)
{
    wakeHookContext.store(data, std::memory_order_relaxed);
    wakeHook.store(hook, std::memory_order_release);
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
    FollowScheduling();
    task = work;
    context = data;
    // The claim word holds a call's item count in 16 bits; longer calls go in parts.
    for (offset = 0; offset < count; offset += kMaxItemsPerCall)
        RunPart(count - offset < kMaxItemsPerCall ? count - offset : kMaxItemsPerCall);
}

void CRenderWorkers::RunPart(int items)
{
    pending.store(items, std::memory_order_relaxed);
    const std::uint64_t call = (claim.load(std::memory_order_relaxed) >> 32) + 1;
    claim.store(call << 32 | static_cast<std::uint64_t>(items) << kItemBits, std::memory_order_release);
    // Waking costs the caller a system call per sleeping worker and the workers their wake-up:
    // only those that can have an item are woken.
    const int helpers = items - 1 < threads - 1 ? items - 1 : threads - 1;
    for (int worker = 1; worker <= helpers; ++worker) {
        wake[worker].count.fetch_add(1, std::memory_order_release);
        wake[worker].count.notify_one();
    }
    const int mine = TakeItems(0);
    // What is left is running on workers that claimed it; the one that finishes the last wakes us.
    const auto done = [this] { return pending.load(std::memory_order_acquire) == 0; };
    if (pending.fetch_sub(mine, std::memory_order_acq_rel) == mine || SpinUntil(done, kCallerSpin))
        return;
    for (int left = pending.load(std::memory_order_acquire); left != 0; left = pending.load(std::memory_order_acquire))
        pending.wait(left, std::memory_order_acquire);
}

int CRenderWorkers::TakeItems(int worker)
{
    int taken = 0;
    std::uint64_t word = claim.load(std::memory_order_acquire);
    while (NextItem(word) < ItemCount(word)) {
        if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The call cannot end before this item is done, so its task and context stay.
        task(context, offset + NextItem(word), worker);
        ++taken;
        if (worker != 0 && pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            pending.notify_one();
        word = claim.load(std::memory_order_acquire);
    }
    return taken;
}

void CRenderWorkers::WorkerLoop(int worker)
{
    std::uint64_t applied = kNoScheduling;
    // The count at construction: a worker that starts late still sees every call and the stop
    // made before it ran.
    std::uint32_t seen = 0;
    std::atomic<std::uint32_t>& called = wake[worker].count;
    for (;;) {
        const auto isCalled = [&called, &seen] { return called.load(std::memory_order_acquire) != seen; };
        if (!SpinUntil(isCalled, kWorkerSpin))
            called.wait(seen, std::memory_order_acquire);
        seen = called.load(std::memory_order_acquire);
        if (stopping.load(std::memory_order_relaxed))
            return;
        ApplyScheduling(applied);
        if (const WakeHook hook = wakeHook.load(std::memory_order_acquire))
            hook(wakeHookContext.load(std::memory_order_relaxed), worker);
        TakeItems(worker);
    }
}

void CRenderWorkers::FollowScheduling()
{
    // glibc keeps the calling thread's scheduling at hand after its first query: no system call.
    int callerPolicy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &callerPolicy, &param) != 0)
        return;
    const std::uint64_t value = static_cast<std::uint64_t>(static_cast<std::uint32_t>(callerPolicy)) << 32 |
                                static_cast<std::uint32_t>(param.sched_priority);
    if (scheduling.load(std::memory_order_relaxed) != value)
        scheduling.store(value, std::memory_order_relaxed);
}

void CRenderWorkers::ApplyScheduling(std::uint64_t& applied) const
{
    const std::uint64_t value = scheduling.load(std::memory_order_relaxed);
    if (value == applied)
        return;
    // Refused (no permission for real-time scheduling): the worker keeps what it has, and does
    // not ask again until the caller's scheduling changes.
    applied = value;
    sched_param param{};
    param.sched_priority = static_cast<int>(static_cast<std::uint32_t>(value));
    pthread_setschedparam(pthread_self(), static_cast<int>(value >> 32), &param);
}
