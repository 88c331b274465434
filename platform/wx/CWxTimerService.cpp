/*
 * Runs each layer timer as a one-shot wxTimer that re-arms itself after every tick. Stopped timers
 * are parked until no tick is running, so a tick that stops a timer never deletes an object wx is
 * still using.
 */
#include "platform/wx/CWxTimerService.h"

#include <wx/timer.h>

#include <algorithm>

class CWxTimerService::Timer : public wxTimer
{
public:
    Timer(CWxTimerService& service, UINT_PTR id, Clock::duration period, std::function<void()> tick)
        : service(service), id(id), period(period), tick(std::move(tick))
    {
    }

    void Arm()
    {
        const auto now = Clock::now();
        // Moves next along the grid past now. For example, with a period of 100 ms, next at 200
        // and now at 250, next becomes 300 and the wait is 50 ms; the missed 200 is not made up.
        // Because next starts at creation, the first tick comes one period after Start.
        while (next <= now)
            next += period;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        // The wait is rounded up to whole milliseconds and is at least 1, so a tick never fires
        // early or with a zero wait.
        StartOnce(static_cast<int>(std::max<long long>(wait, 1)));
    }

    void Notify() override { service.Tick(*this); }

    CWxTimerService& service;
    UINT_PTR id;
    Clock::duration period;
    Clock::time_point next = Clock::now();
    std::function<void()> tick;
};

CWxTimerService::CWxTimerService() = default;

CWxTimerService::~CWxTimerService()
{
    for (auto& [id, timer] : timers)
        timer->Stop();
}

UINT_PTR CWxTimerService::Start(UINT periodMs, std::function<void()> tick)
{
    ReleaseStopped();
    const UINT_PTR id = nextId++;
    // A zero period becomes 1 ms, which also keeps Arm's loop from running forever.
    auto timer = std::make_unique<Timer>(*this, id, std::chrono::milliseconds(std::max(periodMs, 1u)), std::move(tick));
    timer->Arm();
    timers.emplace(id, std::move(timer));
    return id;
}

bool CWxTimerService::Stop(UINT_PTR id)
{
    auto it = timers.find(id);
    if (it == timers.end())
        return false;
    it->second->Stop();
    stopped.push_back(std::move(it->second));
    timers.erase(it);
    ReleaseStopped();
    return true;
}

void CWxTimerService::Tick(Timer& timer)
{
    const UINT_PTR id = timer.id;
    // tickDepth counts the ticks in progress, nested ones included, such as a tick that runs a
    // modal loop.
    ++tickDepth;
    timer.tick();
    --tickDepth;
    // The tick may have stopped this timer (and others).
    auto it = timers.find(id);
    // The timer is re-armed only if it is still registered.
    if (it != timers.end())
        it->second->Arm();
}

void CWxTimerService::ReleaseStopped()
{
    if (tickDepth == 0)
        stopped.clear();
}
