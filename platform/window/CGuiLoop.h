#pragma once
#include <functional>

class CGuiDispatcher;
class CTimerService;

// The GUI thread's event loop, in one of its forms (CHeadlessLoop, or the wx loop): it serves
// the dispatcher and the timers and runs the application's idle steps.
class CGuiLoop
{
public:
    virtual ~CGuiLoop() = default;

    // Runs until Quit; the exit code Quit gave.
    virtual int Run() = 0;
    // Ends Run (and any nested loop) soon; any thread.
    virtual void Quit(int exitCode) = 0;
    // A nested loop, as a modal dialog runs: until done() is true or Quit. done() is asked after
    // each piece of work; another thread that makes it true posts something to wake the loop.
    virtual void RunModal(const std::function<bool()>& done) = 0;
    // Runs what is pending now without waiting; false once Quit was asked.
    virtual bool PumpWaiting() = 0;

    virtual CGuiDispatcher& Dispatcher() = 0;
    virtual CTimerService& Timers() = 0;

    static CGuiLoop* Current();
    static void Install(CGuiLoop* loop);
};

// PostQuitMessage: ends the current loop.
void PostQuitMessage(int exitCode);
