#pragma once
#include "platform/window/WindowTypes.h"

#include <chrono>
#include <deque>
#include <functional>
#include <string>

// Drives a running GUI program from inside its event loop: steps in order, each run once its
// condition holds (asked every 10 ms by a timer of the layer's timer service). A step runs as
// posted work, so it may open a modal dialog; the later steps keep running inside that dialog's
// loop. When one step waits longer than the time-out, the script records a test failure and
// ends the program's loop.
class CGuiScript
{
public:
    explicit CGuiScript(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    ~CGuiScript();

    CGuiScript& Then(std::string name, std::function<bool()> ready, std::function<void()> action);
    CGuiScript& Then(std::string name, std::function<void()> action);

    // On the GUI thread, once the loop is there (from InitInstance).
    void Start();
    bool Finished() const { return steps.empty() && !running; }

private:
    struct Step
    {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> action;
    };
    void Tick();

    std::chrono::milliseconds timeout;
    std::deque<Step> steps;
    std::chrono::steady_clock::time_point waitingSince;
    UINT_PTR timer = 0;
    bool running = false;
};
