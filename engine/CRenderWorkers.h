#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// A small pool of worker threads for the render callback. The threads start with the pool and
// live as long as it does. Run publishes a call's items, wakes as many workers as the items can
// use beside it (items - 1 of them, from worker 1 up; the others sleep on) and takes items
// itself (as worker 0); every item is claimed by exactly one thread through one atomic word. Run
// returns once every item is done: it waits only for items that a worker has claimed and is
// running, never for a worker that has not woken yet. A worker that wakes after the items are
// gone finds nothing and goes back to sleep; one that wakes during a later call helps with that
// one. Nothing allocates after construction, and between calls the workers sleep.
//
// The workers take the scheduling of the thread that calls Run (SCHED_FIFO or SCHED_RR with its
// priority, or normal scheduling) where the system allows it, and keep their own where it does
// not.
//
// Run is called by one thread at a time (the render thread). Which thread takes which item
// varies from call to call, so a task must write only to storage of its own item (or of its
// worker index) for the result to be the same whatever the number of threads.
class CRenderWorkers
{
public:
    using Task = void (*)(void* context, int item, int worker);
    // Called by a worker each time it wakes for a call, before it looks for items.
    using WakeHook = void (*)(void* context, int worker);

    // threads: how many threads take part in Run, the caller included (at least 1; 1 starts no
    // thread and Run does all the work on the caller).
    explicit CRenderWorkers(int threads);
    ~CRenderWorkers();
    CRenderWorkers(const CRenderWorkers&) = delete;
    CRenderWorkers& operator=(const CRenderWorkers&) = delete;

    int Threads() const { return threads; }
    // task(context, item, worker) for item = 0 .. items - 1, worker in 0 .. Threads() - 1.
    void Run(int items, Task task, void* context);

    // For tests: hold workers at their wake-up (the hook blocks until released). Set or clear
    // it while no Run is in progress; a held worker must be released before the pool dies.
    void SetWakeHook(WakeHook hook, void* context);

private:
    void RunPart(int items);
    int TakeItems(int worker);
    void WorkerLoop(int worker);
    void FollowScheduling();
    void ApplyScheduling(std::uint64_t& applied) const;

    int threads = 1;
    std::vector<std::thread> pool;
    // What the items of the current call run; written before the call is published.
    Task task = nullptr;
    void* context = nullptr;
    int offset = 0; // of the current part's items in the call
    // The current call: bits 32-63 its number, 16-31 its item count, 0-15 the next item to take.
    std::atomic<std::uint64_t> claim{0};
    std::atomic<int> pending{0}; // items of the current call not yet done
    // Per worker, on a cache line of its own: bumped for each call that wants the worker, which
    // sleeps on it.
    struct alignas(64) WakeWord {
        std::atomic<std::uint32_t> count{0};
    };
    std::unique_ptr<WakeWord[]> wake;
    std::atomic<bool> stopping{false};
    std::atomic<WakeHook> wakeHook{nullptr};
    std::atomic<void*> wakeHookContext{nullptr};
    // The caller's scheduling for the workers to take: policy in bits 32-63, priority in 0-31.
    std::atomic<std::uint64_t> scheduling{0};
};
