/*
 * Tests the dispatcher that moves work from other threads onto the thread running
 * CHeadlessLoop::Run or RunModal. Worker threads post or call closures and send or post window
 * messages to a Counter. Counter records whether its WM_ADD handler stayed on the thread that
 * built it, which is the loop thread in these tests. The tests cover order between posts and
 * calls, and inline calls on the loop thread. They also cover sends served inside a nested modal
 * loop, shutdown releasing blocked callers, and messages to destroyed or null handles.
 */
#include "platform/window/CDialog.h"
#include "platform/window/CHeadlessForm.h"
#include "platform/window/CHeadlessLoop.h"
#include "platform/window/CMessageTarget.h"
#include "platform/window/CMessageSink.h"
#include "platform/window/CRecordingMessageSink.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// An offset from WM_APP keeps the id out of the system message range.
constexpr UINT WM_ADD = WM_APP + 10;

class Counter : public CMessageTarget
{
public:
    Counter() { MapMessage(WM_ADD, &Counter::OnAdd); }
    LRESULT OnAdd(WPARAM value, LPARAM)
    {
        // Sticky flag: once any call lands on another thread it stays false.
        onGuiThread = onGuiThread && std::this_thread::get_id() == guiThread;
        total += static_cast<long>(value);
        ++count;
        // Doubling the argument lets callers check they got this handler's answer: sending 21
        // yields 42.
        return static_cast<LRESULT>(value) * 2;
    }
    // Captured at construction, so a Counter built on the loop thread makes this the loop thread's
    // id.
    std::thread::id guiThread = std::this_thread::get_id();
    bool onGuiThread = true;
    long total = 0;
    int count = 0;
};

TEST(GuiDispatcher, PostsRunInOrderFromEveryThread)
{
    CHeadlessLoop loop;
    std::vector<int> order;
    // Posts from one worker must keep FIFO order. The quit is posted last, so all 1000 pushes run
    // before Run returns.
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            loop.Dispatcher().Post([&order, i] { order.push_back(i); });
        loop.Dispatcher().Post([&] { loop.Quit(0); });
    });
    loop.Run();
    worker.join();
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(GuiDispatcher, CallsAndPostsShareOneQueue)
{
    CHeadlessLoop loop;
    std::vector<std::string> order;
    std::thread worker([&] {
        loop.Dispatcher().Post([&] { order.push_back("post 1"); });
        // Call blocks the worker until the loop runs it, so post 2 is queued only afterwards. The
        // expected order also shows the call waits behind post 1 rather than jumping ahead.
        loop.Dispatcher().Call([&] { order.push_back("call"); });
        loop.Dispatcher().Post([&] { order.push_back("post 2"); });
        loop.Dispatcher().Post([&] { loop.Quit(0); });
    });
    loop.Run();
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"post 1", "call", "post 2"}));
}

TEST(GuiDispatcher, CallOnTheGuiThreadRunsInline)
{
    CHeadlessLoop loop;
    bool ran = false;
    // On the loop thread Call runs the closure at once and returns true instead of waiting for a
    // pump that only this thread could do.
    EXPECT_TRUE(loop.Dispatcher().Call([&] { ran = true; }));
    EXPECT_TRUE(ran);
    Counter counter;
    EXPECT_EQ(counter.SendMessage(WM_ADD, 21), 42);
}

TEST(GuiDispatcher, EightThreadsSendWhileTheGuiThreadRunsAModalDialog)
{
    CHeadlessLoop loop;
    CHeadlessForm form;
    CUiForm* previous = CUiForm::Install(&form);
    Counter counter;
    // The handle is taken on the loop thread, then used from the workers through the free
    // SendMessage.
    HWND target = counter.GetSafeHwnd();
    constexpr int threads = 8;
    constexpr int calls = 500;
    std::atomic<int> finished{0};
    std::atomic<long> answers{0};
    std::atomic<bool> dialogOpen{false};

    // The handler runs a nested loop that serves the workers' sends until all of them report done,
    // then ends the dialog with IDOK.
    form.modalHandler = [&](CDialog& dialog) {
        dialogOpen = true;
        loop.RunModal([&] { return finished.load() == threads; });
        dialog.EndDialog(IDOK);
        return IDOK;
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Workers wait for the dialog so their sends are served by RunModal, not by the outer
            // Run.
            while (!dialogOpen)
                std::this_thread::yield();
            for (int i = 1; i <= calls; ++i)
                answers += SendMessage(target, WM_ADD, static_cast<WPARAM>(t * calls + i));
            ++finished;
            loop.Dispatcher().Post([] {}); // lets the modal loop look at its condition again
        });
    // The dialog is opened from inside Run, so DoModal and its nested loop execute on the loop
    // thread.
    loop.Dispatcher().Post([&] {
        CDialog dialog(0);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        loop.Quit(0);
    });
    loop.Run();
    for (std::thread& worker : workers)
        worker.join();
    CUiForm::Install(previous);

    // With n = 4000 distinct values 1..n, total is n(n+1)/2 = 8,002,000, and the doubled answers
    // sum to n(n+1) = 16,004,000.
    long n = threads * calls;
    EXPECT_EQ(counter.count, n);
    EXPECT_EQ(counter.total, n * (n + 1) / 2);
    EXPECT_EQ(answers.load(), n * (n + 1));
    EXPECT_TRUE(counter.onGuiThread);
}

TEST(GuiDispatcher, ShutdownReleasesWaitingCallsWithoutRunningThem)
{
    CHeadlessLoop loop;
    constexpr int threads = 8;
    std::atomic<int> ran{0};
    std::atomic<int> released{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // Call returns false when the dispatcher shuts down before running the closure.
            if (!loop.Dispatcher().Call([&] { ++ran; }))
                ++released;
        });
    // The GUI thread serves nothing here; wait until every call is queued.
    while (loop.Dispatcher().PendingCount() < static_cast<size_t>(threads))
        std::this_thread::yield();
    // Runs while eight workers sit blocked in Call. Each must wake with false, and none of their
    // closures may run.
    loop.Dispatcher().Shutdown();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(released.load(), threads);

    // Later posts drop and later calls return at once.
    EXPECT_FALSE(loop.Dispatcher().Post([&] { ++ran; }));
    std::thread late([&] { EXPECT_FALSE(loop.Dispatcher().Call([&] { ++ran; })); });
    late.join();
    // After shutdown a cross-thread SendMessage answers 0 and PostMessage fails. Pumping
    // afterwards runs nothing left over, so count stays 0.
    Counter counter;
    HWND target = counter.GetSafeHwnd();
    std::thread sender([&] {
        EXPECT_EQ(SendMessage(target, WM_ADD, 5), 0);
        EXPECT_FALSE(PostMessage(target, WM_ADD, 5));
    });
    sender.join();
    loop.PumpWaiting();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(counter.count, 0);
}

TEST(GuiDispatcher, MessagesToADestroyedTargetAreDropped)
{
    CHeadlessLoop loop;
    auto counter = std::make_unique<Counter>();
    HWND target = counter->GetSafeHwnd();
    // The post is queued while the target lives. Destroying it before the pump means the message
    // must be dropped at delivery.
    EXPECT_TRUE(PostMessage(target, WM_ADD, 1));
    counter.reset();
    loop.PumpWaiting();
    std::thread sender([&] { EXPECT_EQ(SendMessage(target, WM_ADD, 1), 0); });
    // Waits until the worker's send is queued, then pumps it, so the dropped send is answered with
    // 0 and the worker unblocks.
    while (!loop.Dispatcher().HasPending())
        std::this_thread::yield();
    loop.PumpWaiting();
    sender.join();
    // A null handle is rejected as well: send gives 0 and post gives false.
    EXPECT_EQ(SendMessage(HWND(), WM_ADD, 1), 0);
    EXPECT_FALSE(PostMessage(HWND(), WM_ADD, 1));
}

TEST(GuiDispatcher, MessageBoxesFromTheGuiThreadLetCallsThrough)
{
    // A message box in the headless form never blocks, so a worker's call is served after it.
    CHeadlessLoop loop;
    // Made before the box is posted, so the sink records its text.
    CRecordingMessageSink messages;
    Counter counter;
    HWND target = counter.GetSafeHwnd();
    std::thread worker([&] {
        EXPECT_EQ(SendMessage(target, WM_ADD, 3), 6);
        loop.Dispatcher().Post([&] { loop.Quit(0); });
    });
    loop.Dispatcher().Post([] { AfxMessageBox("Working", MB_ICONEXCLAMATION); });
    loop.Run();
    worker.join();
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Working"}));
}
}
