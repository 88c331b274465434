/*
 * Maps Windows-style SetTimer and KillTimer onto the installed CTimerService. Thread timers (null
 * window) use the service's id directly. Window timers keep their caller's id and are mapped to
 * the service id in WindowTimers, so a repeated SetTimer on the same pair stops the old timer
 * first.
 */
#include "platform/window/CTimerService.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

namespace
{
std::atomic<CTimerService*> current{nullptr};

DWORD TickCount()
{
    using namespace std::chrono;
    // Milliseconds of the steady clock, truncated to DWORD.
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Window timers by (window, id), so SetTimer on the same pair replaces the timer. GUI thread.
std::map<std::pair<CTargetLink*, UINT_PTR>, UINT_PTR>& WindowTimers()
{
    static std::map<std::pair<CTargetLink*, UINT_PTR>, UINT_PTR> timers;
    return timers;
}
}

CTimerService* CTimerService::Current()
{
    return current.load(std::memory_order_acquire);
}

void CTimerService::Install(CTimerService* service)
{
    current.store(service, std::memory_order_release);
}

UINT_PTR SetTimer(const HWND& window, UINT_PTR id, UINT periodMs, TIMERPROC procedure)
{
    CTimerService* service = CTimerService::Current();
    if (!service)
        return 0;
    if (!window)
    {
        // The service id exists only after Start returns, so the tick reads it through a shared
        // cell filled in afterwards.
        auto timerId = std::make_shared<UINT_PTR>(0);
        *timerId = service->Start(periodMs, [procedure, timerId] {
            if (procedure)
                procedure(nullptr, WM_TIMER, *timerId, TickCount());
        });
        return *timerId;
    }
    KillTimer(window, id);
    std::weak_ptr<CTargetLink> target = window;
    // Holds the window weakly, so once it is gone the tick does nothing; without a procedure the
    // tick reaches the window's WindowProc as WM_TIMER.
    UINT_PTR serviceId = service->Start(periodMs, [target, id, procedure] {
        HWND link = target.lock();
        if (!link)
            return;
        if (procedure)
            procedure(link, WM_TIMER, id, TickCount());
        else if (link->target)
            link->target->WindowProc(WM_TIMER, id, 0);
    });
    WindowTimers()[{window.get(), id}] = serviceId;
    return id;
}

bool KillTimer(const HWND& window, UINT_PTR id)
{
    CTimerService* service = CTimerService::Current();
    if (!service)
        return false;
    if (!window)
        return service->Stop(id);
    auto it = WindowTimers().find({window.get(), id});
    if (it == WindowTimers().end())
        return false;
    bool stopped = service->Stop(it->second);
    WindowTimers().erase(it);
    return stopped;
}
