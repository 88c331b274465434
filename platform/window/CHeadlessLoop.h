#pragma once
#include "platform/window/CGuiDispatcher.h"
#include "platform/window/CGuiLoop.h"
#include "platform/window/CTimerService.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

// The event loop without a display: a plain loop on the thread that makes it, serving the
// dispatcher and timers, then one idle step (the idle function) whenever it runs out of work.
// Installs itself, its dispatcher and its timer service as current for its lifetime.
class CHeadlessLoop : public CGuiLoop, private CTimerService
{
public:
    explicit CHeadlessLoop(std::function<bool(long count)> idle = {});
    ~CHeadlessLoop() override;

    int Run() override;
    void Quit(int exitCode) override;
    void RunModal(const std::function<bool()>& done) override;
    bool PumpWaiting() override;
    CGuiDispatcher& Dispatcher() override { return dispatcher; }
    CTimerService& Timers() override { return *this; }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Clock::duration period;
        Clock::time_point next;
        std::function<void()> tick;
    };

    UINT_PTR Start(UINT periodMs, std::function<void()> tick) override;
    bool Stop(UINT_PTR id) override;
    void Wake();
    // One round: dispatcher work, due timers, idle; waits when there is nothing to do.
    void RunOnce(bool mayWait);
    bool RunDueTimers();

    std::function<bool(long)> idle;
    CGuiDispatcher dispatcher;
    std::mutex lock;
    std::condition_variable wakeUp;
    bool woken = false;
    bool quit = false;
    int exitCode = 0;
    std::map<UINT_PTR, Timer> timers;
    UINT_PTR nextTimerId = 1;
    bool idleDone = false;
    CGuiLoop* previousLoop;
    CGuiDispatcher* previousDispatcher;
    CTimerService* previousTimers;
};
