#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// A small pool of worker threads for the render callback. The threads start with the pool and
// live as long as it does; Run wakes them, hands out items one by one (the calling thread takes
// part as worker 0) and returns once every item is done. Nothing allocates after construction,
// and the sleeping threads use no CPU between calls.
//
// Run is called by one thread at a time (the render thread). Each item is processed by exactly
// one thread; which thread takes which item varies from call to call, so a task must write
// only to storage of its own item (or of its worker index) for the result to be the same
// whatever the number of threads.
class CRenderWorkers
{
public:
    using Task = void (*)(void* context, int item, int worker);

    // threads: how many threads take part in Run, the caller included (at least 1; 1 starts no
    // thread and Run does all the work on the caller).
    explicit CRenderWorkers(int threads);
    ~CRenderWorkers();
    CRenderWorkers(const CRenderWorkers&) = delete;
    CRenderWorkers& operator=(const CRenderWorkers&) = delete;

    int Threads() const { return threads; }
    // task(context, item, worker) for item = 0 .. items - 1, worker in 0 .. Threads() - 1.
    void Run(int items, Task task, void* context);

private:
    void WorkerLoop(int worker);
    void TakeItems(int worker);

    int threads = 1;
    std::vector<std::thread> pool;
    Task task = nullptr;
    void* context = nullptr;
    int items = 0;
    std::atomic<int> nextItem{0};
    std::atomic<int> busy{0};            // workers still inside the current call
    std::atomic<std::uint32_t> round{0}; // bumped to start a call; workers wait on it
    std::atomic<bool> stopping{false};
};
