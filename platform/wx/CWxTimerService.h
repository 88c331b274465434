#pragma once
#include "platform/window/CTimerService.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Periodic timers on the wx event loop (GUI thread only). Each tick is a one-shot wx timer set
// for the next point of the period's grid, so a late tick is not repeated and the ticks do not
// drift by the time each one takes.
class CWxTimerService : public CTimerService
{
public:
    CWxTimerService();
    ~CWxTimerService() override;

    UINT_PTR Start(UINT periodMs, std::function<void()> tick) override;
    bool Stop(UINT_PTR id) override;

private:
    class Timer;
    using Clock = std::chrono::steady_clock;

    void Tick(Timer& timer);
    void ReleaseStopped();

    std::map<UINT_PTR, std::unique_ptr<Timer>> timers;
    // Stopped timers wait here until the next Start or Stop outside a tick: a tick may stop its own
    // timer, which wx still uses when the tick returns.
    std::vector<std::unique_ptr<Timer>> stopped;
    UINT_PTR nextId = 1;
    int tickDepth = 0;
};
