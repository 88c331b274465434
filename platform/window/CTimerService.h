#pragma once
#include "platform/window/CMessageTarget.h"

#include <functional>

// Periodic timers on the GUI loop: the tick runs on the GUI thread, also inside nested loops. A
// late tick is not repeated: the next one keeps the period's grid. The loop form (headless or
// wx) provides one and installs it as Current().
class CTimerService
{
public:
    virtual ~CTimerService() = default;

    // A new timer id (never 0).
    virtual UINT_PTR Start(UINT periodMs, std::function<void()> tick) = 0;
    // False when id is not running.
    virtual bool Stop(UINT_PTR id) = 0;

    static CTimerService* Current();
    static void Install(CTimerService* service);
};

// Thread timers in the Windows form, over the current timer service: with no window, the id
// argument is ignored and a new id returned; the procedure receives (null, WM_TIMER, id, tick
// count). 0 when no timer service runs.
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
UINT_PTR SetTimer(const HWND& window, UINT_PTR id, UINT periodMs, TIMERPROC procedure);
bool KillTimer(const HWND& window, UINT_PTR id);
