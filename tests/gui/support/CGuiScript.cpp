/*
 * A 10 ms timer calls Tick, which looks only at the front step and, once its condition holds,
 * removes it and posts its action; the `running` flag keeps later ticks idle until that action
 * begins.
 */
#include "tests/gui/support/CGuiScript.h"

#include "platform/window/CGuiDispatcher.h"
#include "platform/window/CGuiLoop.h"
#include "platform/window/CTimerService.h"

#include <gtest/gtest.h>

CGuiScript::CGuiScript(std::chrono::milliseconds timeout) : timeout(timeout)
{
}

// Stops the timer only if one was started and a timer service is still current.
CGuiScript::~CGuiScript()
{
    if (timer != 0 && CTimerService::Current())
        CTimerService::Current()->Stop(timer);
}

CGuiScript& CGuiScript::Then(std::string name, std::function<bool()> ready, std::function<void()> action)
{
    steps.push_back(Step{std::move(name), std::move(ready), std::move(action)});
    return *this;
}

CGuiScript& CGuiScript::Then(std::string name, std::function<void()> action)
{
    return Then(std::move(name), [] { return true; }, std::move(action));
}

void CGuiScript::Start()
{
    waitingSince = std::chrono::steady_clock::now();
    timer = CTimerService::Current()->Start(10, [this] { Tick(); });
}

void CGuiScript::Tick()
{
    if (running || steps.empty())
        return;
    Step& step = steps.front();
    if (!step.ready())
    {
        // Measured from Start or from the start of the last action, so the time-out applies to
        // each step.
        if (std::chrono::steady_clock::now() - waitingSince > timeout)
        {
            ADD_FAILURE() << "step \"" << step.name << "\" never became ready";
            steps.clear();
            CGuiLoop::Current()->Quit(1);
        }
        return;
    }
    // The action is moved out first because pop_front destroys the step the reference points to.
    auto action = std::move(step.action);
    steps.pop_front();
    running = true;
    CGuiDispatcher::Current()->Post([this, action = std::move(action)] {
        // Cleared before the action runs, so if it blocks in a modal dialog, the ticks inside that
        // dialog's loop can go on with the next steps.
        running = false;
        waitingSince = std::chrono::steady_clock::now();
        action();
    });
}
