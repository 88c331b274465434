/*
 * Runs the sample app on the display and drives it with a CGuiScript whose steps are queued with
 * Then and started from the app's started hook. Each test checks how the GUI thread serves other
 * threads and timers: through CGuiDispatcher's Call and Post, CGuiLoop's nested runs, and
 * CTimerService ticks. Several tests keep this running while a CWxMessageBox holds its own modal
 * loop. State shared between steps, workers and callbacks is captured by reference from the test
 * body. Every test ends by closing the frame so that RunOnDisplay returns.
 */
#include "platform/window/CGuiDispatcher.h"
#include "platform/window/CGuiLoop.h"
#include "platform/window/CMessageSink.h"
#include "platform/window/CTimerService.h"
#include "platform/wx/CWxMessageBox.h"
#include "tests/gui/support/CGuiScript.h"
#include "tests/gui/support/CSampleApp.h"
#include "tests/gui/support/GuiTest.h"

#include <gtest/gtest.h>

#include <wx/toplevel.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Scans wx's top-level windows for the first CWxMessageBox that is modal, or returns null; steps
// use it as a condition, and calls use it to tell whether they run inside the box's loop.
CWxMessageBox* OpenMessageBox()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<CWxMessageBox*>(window); box && box->IsModal())
            return box;
    return nullptr;
}
}

// Eight threads call into the GUI thread while it sits in a message box: every call runs, on the
// GUI thread, inside the box's modal loop.
TEST(CWxLoop, CallsAreServedWhileAMessageBoxRuns)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    // The test body's thread; every served call and tick is expected to run on it.
    const std::thread::id gui = std::this_thread::get_id();
    constexpr int threads = 8, callsEach = 250;
    std::atomic<int> finished{0};
    // These plain ints are touched only inside dispatched calls, so they need no atomics as long
    // as each call runs on the GUI thread; finished is bumped by the workers themselves and so is
    // atomic.
    int served = 0, servedInBox = 0, offThread = 0;
    std::vector<std::thread> workers;
    app.started = [&] { script.Start(); };
    script
        .Then("callers start, then a message box",
              [&] {
                  // Workers start before the box opens, and AfxMessageBox blocks this step, so
                  // most calls arrive while the box's modal loop is the one running.
                  for (int t = 0; t < threads; ++t)
                      workers.emplace_back([&] {
                          for (int i = 0; i < callsEach; ++i)
                              EXPECT_TRUE(CGuiDispatcher::Current()->Call([&] {
                                  ++served;
                                  // Counted only when a modal box is open at the time of the call;
                                  // the later check expects every call to be counted here.
                                  servedInBox += OpenMessageBox() ? 1 : 0;
                                  offThread += std::this_thread::get_id() == gui ? 0 : 1;
                              }));
                          ++finished;
                      });
                  // Stays in the box's modal loop until the next step closes it with EndModal.
                  AfxMessageBox("Waiting for the callers", MB_ICONEXCLAMATION);
              })
        .Then("every call served", [&] { return finished == threads && OpenMessageBox(); },
              [&] {
                  // The condition already saw finished == threads, so these joins do not wait on
                  // pending calls.
                  for (std::thread& worker : workers)
                      worker.join();
                  // 8 threads × 250 calls = 2000 served, all of them inside the box.
                  EXPECT_EQ(served, threads * callsEach);
                  EXPECT_EQ(servedInBox, threads * callsEach);
                  EXPECT_EQ(offThread, 0);
                  // Ends the modal loop, letting the first step's AfxMessageBox return.
                  OpenMessageBox()->EndModal(wxID_OK);
              })
        .Then("close", [&] { return !OpenMessageBox(); }, [&] { app.Frame()->SendMessage(WM_CLOSE); });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}

// Posts from a worker run in their order, and a call after them runs after them all.
TEST(CWxLoop, PostsRunInOrderBeforeALaterCall)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    std::vector<int> order;
    app.started = [&] { script.Start(); };
    script.Then("worker posts", [&] {
        std::thread worker([&] {
            for (int i = 0; i < 1000; ++i)
                CGuiDispatcher::Current()->Post([&order, i] { order.push_back(i); });
            // Queued after all 1000 posts, so it can see them all run, in order, only if posts and
            // calls share one FIFO.
            CGuiDispatcher::Current()->Call([&] {
                ASSERT_EQ(order.size(), 1000u);
                for (int i = 0; i < 1000; ++i)
                    ASSERT_EQ(order[static_cast<size_t>(i)], i);
                // Closing from inside the call ends the nested run below, whose condition waits
                // for the frame to go.
                app.Frame()->SendMessage(WM_CLOSE);
            });
        });
        // The worker waits for this thread: serve it from a nested run rather than block.
        CGuiLoop::Current()->RunModal([&] { return order.size() == 1000u && !app.Frame(); });
        // The worker's Call has returned by now, so the join does not block.
        worker.join();
    });
    EXPECT_EQ(RunOnDisplay(app), 0);
}

// Shut down, the dispatcher lets a waiting caller go without running its work, drops later posts
// and refuses later calls; the program still closes (the frame's close does not need it).
TEST(CWxLoop, ShutdownReleasesAWaitingCaller)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    app.started = [&] { script.Start(); };
    script.Then("a caller waits, the dispatcher shuts down", [&] {
        CGuiDispatcher* dispatcher = CGuiDispatcher::Current();
        std::atomic<bool> ran{false};
        std::atomic<int> answer{-1};
        // This caller blocks in Call until its work runs or the dispatcher lets it go.
        std::thread caller([&] { answer = dispatcher->Call([&] { ran = true; }) ? 1 : 0; });
        // Waits until the call is queued, so Shutdown meets a waiting caller rather than one that
        // arrives later.
        while (!dispatcher->HasPending())
            std::this_thread::yield();
        dispatcher->Shutdown();
        caller.join();
        // The released call reports 0 (false) and its work never ran.
        EXPECT_EQ(answer, 0);
        EXPECT_FALSE(ran);
        EXPECT_FALSE(dispatcher->Post([&] { ran = true; }));
        // A call made after shutdown must return false at once, or this join would hang.
        std::thread late([&] { answer = dispatcher->Call([&] { ran = true; }) ? 1 : 0; });
        late.join();
        EXPECT_EQ(answer, 0);
        EXPECT_FALSE(ran);
        // Closing the frame still works with the dispatcher shut down.
        app.Frame()->SendMessage(WM_CLOSE);
    });
    EXPECT_EQ(RunOnDisplay(app), 0);
}

// The timer ticks on the GUI thread, also inside a message box, and a tick may stop its own timer.
TEST(CWxLoop, TimerTicksInsideAMessageBoxAndStopsFromItsTick)
{
    SKIP_WITHOUT_DISPLAY();
    CTemporaryHome home;
    CSampleApp app;
    CGuiScript script;
    const std::thread::id gui = std::this_thread::get_id();
    // ticksInBox doubles as a flag: set to -1 once the timer is stopped, after which any tick
    // counts as a tick after the stop.
    int ticksInBox = 0, ticksAfterStop = 0;
    bool offThread = false;
    UINT_PTR timer = 0;
    app.started = [&] { script.Start(); };
    script
        .Then("timer and message box",
              [&] {
                  timer = CTimerService::Current()->Start(100, [&] {
                      offThread |= std::this_thread::get_id() != gui;
                      if (ticksInBox < 0)
                          ++ticksAfterStop;
                      else if (OpenMessageBox() && ++ticksInBox == 3)
                      {
                          // Stopping from inside the timer's own tick must succeed.
                          EXPECT_TRUE(CTimerService::Current()->Stop(timer));
                          ticksInBox = -1;
                      }
                  });
                  AfxMessageBox("Ticking", MB_OK);
              })
        .Then("three ticks in the box", [&] { return ticksInBox < 0 && OpenMessageBox(); },
              [&] { OpenMessageBox()->EndModal(wxID_OK); })
        .Then("no tick after the stop", [&] { return !OpenMessageBox(); },
              [&] {
                  // Gives a stray tick time to come due, then delivers whatever is waiting, so a
                  // tick that was not stopped would be counted.
                  wxMilliSleep(250);
                  CGuiLoop::Current()->PumpWaiting();
                  EXPECT_EQ(ticksAfterStop, 0);
                  EXPECT_FALSE(offThread);
                  // The id is no longer active, so a second Stop fails.
                  EXPECT_FALSE(CTimerService::Current()->Stop(timer)) << "already stopped";
                  app.Frame()->SendMessage(WM_CLOSE);
              });
    EXPECT_EQ(RunOnDisplay(app), 0);
    EXPECT_TRUE(script.Finished());
}
