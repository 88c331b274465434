/*
 * Runs the display-less event loop on the thread that constructs it. Each RunOnce serves the
 * dispatcher, then due timers, then the idle function once per quiet spell. Only after that does
 * it sleep on wakeUp until woken, quit, or the next timer is due. One mutex guards quit, woken,
 * exitCode and the timer map, and callbacks run outside it so they may post, start or stop timers.
 * The constructor installs the loop, dispatcher and timer service as current; the destructor
 * restores the previous ones in reverse order.
 */
#include "platform/window/CHeadlessLoop.h"

#include <vector>

CHeadlessLoop::CHeadlessLoop(std::function<bool(long count)> idleStep)
    : idle(std::move(idleStep)), dispatcher([this] { Wake(); }), previousLoop(CGuiLoop::Current()),
      previousDispatcher(CGuiDispatcher::Current()), previousTimers(CTimerService::Current())
{
    CGuiLoop::Install(this);
    CGuiDispatcher::Install(&dispatcher);
    CTimerService::Install(this);
}

CHeadlessLoop::~CHeadlessLoop()
{
    // Shutdown comes first so that threads blocked in Call return false instead of waiting on a
    // loop that is going away.
    dispatcher.Shutdown();
    CTimerService::Install(previousTimers);
    CGuiDispatcher::Install(previousDispatcher);
    CGuiLoop::Install(previousLoop);
}

int CHeadlessLoop::Run()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (quit)
                return exitCode;
        }
        RunOnce(true);
    }
}

void CHeadlessLoop::Quit(int code)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // The first exit code wins; later Quit calls only keep quit set.
        if (!quit)
            exitCode = code;
        quit = true;
    }
    wakeUp.notify_all();
}

void CHeadlessLoop::RunModal(const std::function<bool()>& done)
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (quit)
                return;
        }
        // done is checked before every round, including the first, so an already finished dialog
        // never waits.
        if (done())
            return;
        RunOnce(true);
    }
}

bool CHeadlessLoop::PumpWaiting()
{
    RunOnce(false);
    std::lock_guard<std::mutex> guard(lock);
    return !quit;
}

void CHeadlessLoop::Wake()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        woken = true;
    }
    wakeUp.notify_all();
}

UINT_PTR CHeadlessLoop::Start(UINT periodMs, std::function<void()> tick)
{
    UINT_PTR id;
    {
        std::lock_guard<std::mutex> guard(lock);
        id = nextTimerId++;
        // A zero period is treated as 1 ms, and the first tick is due one period after Start.
        auto period = std::chrono::milliseconds(periodMs == 0 ? 1 : periodMs);
        timers[id] = Timer{period, Clock::now() + period, std::move(tick)};
        // Setting woken makes a sleeping loop return and recompute its deadline with the new
        // timer.
        woken = true;
    }
    wakeUp.notify_all();
    return id;
}

bool CHeadlessLoop::Stop(UINT_PTR id)
{
    std::lock_guard<std::mutex> guard(lock);
    return timers.erase(id) > 0;
}

bool CHeadlessLoop::RunDueTimers()
{
    std::vector<UINT_PTR> due;
    {
        std::lock_guard<std::mutex> guard(lock);
        Clock::time_point now = Clock::now();
        for (const auto& [id, timer] : timers)
            if (timer.next <= now)
                due.push_back(id);
    }
    for (UINT_PTR id : due)
    {
        std::function<void()> tick;
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = timers.find(id);
            if (it == timers.end())
                continue; // stopped by an earlier tick
            Clock::time_point now = Clock::now();
            // Missed ticks are not repeated; the next one stays on the period's grid.
            while (it->second.next <= now)
                it->second.next += it->second.period;
            tick = it->second.tick; // the tick may stop its own timer
        }
        tick();
    }
    return !due.empty();
}

void CHeadlessLoop::RunOnce(bool mayWait)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // woken is cleared before the round's work, so a wake that arrives during the round makes
        // the wait below return at once.
        woken = false;
    }
    bool worked = dispatcher.ServePending() > 0;
    worked = RunDueTimers() || worked;
    if (worked)
    {
        idleDone = false;
        return;
    }
    // The idle function runs only after a round with no work, and only once per such spell. It is
    // called with count 0, 1, 2 and so on while it returns true, no dispatcher work is pending and
    // Quit has not been asked.
    if (!idleDone)
    {
        idleDone = true;
        if (idle)
            for (long count = 0; idle(count) && !dispatcher.HasPending(); ++count)
            {
                std::lock_guard<std::mutex> guard(lock);
                if (quit)
                    break;
            }
        return;
    }
    if (!mayWait)
        return;
    std::unique_lock<std::mutex> guard(lock);
    auto wakeCondition = [this] { return woken || quit; };
    // With no timers the wait has no deadline; only a wake or Quit ends it.
    if (timers.empty())
    {
        wakeUp.wait(guard, wakeCondition);
        return;
    }
    Clock::time_point next = Clock::time_point::max();
    for (const auto& entry : timers)
        next = std::min(next, entry.second.next);
    wakeUp.wait_until(guard, next, wakeCondition);
}
