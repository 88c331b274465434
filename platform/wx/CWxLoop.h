#pragma once
#include "platform/window/CGuiDispatcher.h"
#include "platform/window/CGuiLoop.h"
#include "platform/wx/CWxTimerService.h"

#include <atomic>
#include <functional>
#include <memory>

class wxEvtHandler;
class wxIdleEvent;

// The GUI loop on wxWidgets: the application's main loop, nested loops for modal runs, the
// dispatcher served from the wx event queue (so also inside modal dialogs and message boxes),
// wx timers, and one idle step whenever the queue runs empty. Made on the GUI thread once wx is
// running; installs itself, its dispatcher and its timers as current for its lifetime.
class CWxLoop : public CGuiLoop
{
public:
    explicit CWxLoop(std::function<bool(long count)> idle = {});
    ~CWxLoop() override;

    int Run() override;
    void Quit(int exitCode) override;
    void RunModal(const std::function<bool()>& done) override;
    bool PumpWaiting() override;
    CGuiDispatcher& Dispatcher() override { return dispatcher; }
    CTimerService& Timers() override { return timers; }

private:
    void Wake();
    void OnIdle(wxIdleEvent& event);
    void EndModalDialogs();
    void EndRuns();

    std::function<bool(long)> idle;
    long idleCount = 0;
    // Receives the wake-ups and the quit request; its queued events die with it.
    std::unique_ptr<wxEvtHandler> events;
    std::atomic<bool> wakePending{false};
    std::atomic<bool> quitting{false};
    std::atomic<int> exitCode{0};
    CWxTimerService timers;
    CGuiDispatcher dispatcher;
    CGuiLoop* previousLoop;
    CGuiDispatcher* previousDispatcher;
    CTimerService* previousTimers;
};
