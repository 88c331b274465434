/*
 * Tests the headless loop's closure timers started through Timers() and its thread timers set and
 * killed through SetTimer and KillTimer. It also covers the idle callback, nested RunModal loops
 * and the non-blocking PumpWaiting.
 */
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CMessageTarget.h"

#include <chrono>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

TEST(HeadlessTimer, TicksAtItsPeriodOnTheLoopThread)
{
    CHeadlessLoop loop;
    std::vector<Clock::time_point> ticks;
    auto gui = std::this_thread::get_id();
    bool onGui = true;
    Clock::time_point start = Clock::now();
    // Start returns a nonzero id. Quitting from the fifth tick ends Run with exactly five ticks
    // recorded.
    UINT_PTR id = loop.Timers().Start(20, [&] {
        onGui = onGui && std::this_thread::get_id() == gui;
        ticks.push_back(Clock::now());
        if (ticks.size() == 5)
            loop.Quit(0);
    });
    EXPECT_NE(id, 0u);
    loop.Run();
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_TRUE(onGui);
    // Never early: tick k comes at or after k periods.
    for (size_t k = 0; k < ticks.size(); ++k)
        EXPECT_GE(ticks[k] - start, std::chrono::milliseconds(20 * (k + 1)));
}

TEST(HeadlessTimer, StopFromItsOwnTickAndAcrossTimers)
{
    CHeadlessLoop loop;
    int fast = 0, slow = 0;
    UINT_PTR fastId = 0;
    // fastId is assigned before Run, so the lambda holds the real id by its first tick.
    fastId = loop.Timers().Start(5, [&] {
        if (++fast == 3)
        {
            EXPECT_TRUE(loop.Timers().Stop(fastId));
        }
    });
    // The other timer ends the run two of its ticks after the first one stopped itself.
    loop.Timers().Start(15, [&] {
        if (fast >= 3 && ++slow == 2)
            loop.Quit(0);
    });
    loop.Run();
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(slow, 2);
    // The timer already stopped itself, so a second Stop reports false.
    EXPECT_FALSE(loop.Timers().Stop(fastId));
}

UINT_PTR seenId = 0;
int procTicks = 0;
void TimerProc(HWND window, UINT message, UINT_PTR id, DWORD)
{
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(message, WM_TIMER);
    seenId = id;
    // PostQuitMessage(7) makes Run return 7, which the test checks.
    if (++procTicks == 2)
        PostQuitMessage(7);
}

TEST(HeadlessTimer, ThreadTimerInTheWindowsForm)
{
    CHeadlessLoop loop;
    procTicks = 0;
    UINT_PTR id = SetTimer(nullptr, 1, 10, TimerProc);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_EQ(seenId, id);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST(HeadlessTimer, WithoutALoopThereIsNoTimer)
{
    // No CHeadlessLoop exists here, so SetTimer returns 0.
    EXPECT_EQ(SetTimer(nullptr, 1, 10, TimerProc), 0u);
}

TEST(HeadlessLoop, IdleRunsWhenWorkRunsOutAndModalLoopsNest)
{
    int idleSteps = 0;
    // The callback gets the step count within the current idle phase and asks for more while it
    // returns true. Counts 0 and 1 return true and 2 returns false, so every phase takes three
    // steps.
    CHeadlessLoop loop([&](long count) {
        ++idleSteps;
        return count < 2; // three steps per idle phase
    });
    bool inner = false;
    // The first post enters a nested RunModal that keeps serving the queue. The second post then
    // sets inner and lets it return before Quit(3).
    loop.Dispatcher().Post([&] {
        loop.RunModal([&] { return inner; });
        loop.Quit(3);
    });
    loop.Dispatcher().Post([&] { inner = true; });
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_TRUE(inner);
    EXPECT_EQ(idleSteps % 3, 0);
}

TEST(HeadlessLoop, PumpWaitingRunsWhatIsPendingWithoutWaiting)
{
    CHeadlessLoop loop;
    int ran = 0;
    loop.Dispatcher().Post([&] { ++ran; });
    EXPECT_TRUE(loop.PumpWaiting());
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(loop.PumpWaiting()); // nothing pending: returns at once
    loop.Quit(0);
    // After Quit, PumpWaiting returns false to tell the caller the loop has ended.
    EXPECT_FALSE(loop.PumpWaiting());
}
}
