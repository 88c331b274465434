/*
 * Implements the cross-thread work queue. Post and Call append items under one mutex and then call
 * the wake function. ServePending pops and runs items on the GUI thread, while Call waits on
 * callDone until its shared CallState is marked done. Shutdown marks pending calls done without
 * setting ran, so their waiters return false. The destructor clears the process-wide pointer only
 * if it still points at this dispatcher.
 */
#include "platform/window/CGuiDispatcher.h"

#include <atomic>

namespace
{
std::atomic<CGuiDispatcher*> current{nullptr};
}

struct CGuiDispatcher::CallState
{
    // done releases the waiting caller; ran tells it whether the work actually ran. Both are
    // written under the dispatcher's lock.
    bool done = false;
    bool ran = false;
};

// The thread that constructs the dispatcher becomes its GUI thread.
CGuiDispatcher::CGuiDispatcher(std::function<void()> wakeLoop)
    : wake(std::move(wakeLoop)), guiThread(std::this_thread::get_id())
{
}

CGuiDispatcher::~CGuiDispatcher()
{
    Shutdown();
    CGuiDispatcher* self = this;
    // Current is cleared only if this dispatcher is still installed; any other dispatcher is left
    // in place.
    current.compare_exchange_strong(self, nullptr);
}

bool CGuiDispatcher::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (shutDown)
            return false;
        queue.push_back(Item{std::move(work), nullptr});
    }
    if (wake)
        wake();
    return true;
}

bool CGuiDispatcher::Call(std::function<void()> work)
{
    // On the GUI thread the work runs inline, because waiting for the queue there would block the
    // only thread that serves it.
    if (IsGuiThread())
    {
        work();
        return true;
    }
    // The state is shared between the queued item and this waiter, so Release or Shutdown can mark
    // it while this caller waits.
    auto state = std::make_shared<CallState>();
    {
        std::lock_guard<std::mutex> guard(lock);
        if (shutDown)
            return false;
        queue.push_back(Item{std::move(work), state});
    }
    if (wake)
        wake();
    std::unique_lock<std::mutex> guard(lock);
    // The wait uses the same lock under which ServePending and Shutdown set done, so no
    // notification is missed.
    callDone.wait(guard, [&] { return state->done; });
    return state->ran;
}

void CGuiDispatcher::Shutdown()
{
    std::deque<Item> dropped;
    {
        std::lock_guard<std::mutex> guard(lock);
        shutDown = true;
        for (Item& item : queue)
            if (item.call)
                item.call->done = true;
        // Dropped posts are destroyed when this function returns, after the lock has been
        // released.
        dropped.swap(queue);
    }
    callDone.notify_all();
}

bool CGuiDispatcher::IsShutDown() const
{
    std::lock_guard<std::mutex> guard(lock);
    return shutDown;
}

bool CGuiDispatcher::IsGuiThread() const
{
    return std::this_thread::get_id() == guiThread;
}

bool CGuiDispatcher::HasPending() const
{
    std::lock_guard<std::mutex> guard(lock);
    return !queue.empty();
}

size_t CGuiDispatcher::PendingCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return queue.size();
}

int CGuiDispatcher::ServePending()
{
    size_t count;
    {
        std::lock_guard<std::mutex> guard(lock);
        count = queue.size();
    }
    int served = 0;
    // Only the count seen at the start is run, so work that queues more work cannot keep this loop
    // going; the new items wait for the next call.
    for (size_t i = 0; i < count; ++i)
    {
        Item item;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (queue.empty())
                break;
            item = std::move(queue.front());
            queue.pop_front();
        }
        // The caller is released even when the work throws.
        struct Release
        {
            CGuiDispatcher& dispatcher;
            // A reference to item.call, which lives until the end of this iteration.
            const std::shared_ptr<CallState>& call;
            ~Release()
            {
                if (!call)
                    return;
                {
                    std::lock_guard<std::mutex> guard(dispatcher.lock);
                    call->ran = true;
                    call->done = true;
                }
                dispatcher.callDone.notify_all();
            }
        } release{*this, item.call};
        // If the work throws, served is not incremented, and the exception leaves ServePending
        // with later items still queued.
        item.work();
        ++served;
    }
    return served;
}

CGuiDispatcher* CGuiDispatcher::Current()
{
    return current.load(std::memory_order_acquire);
}

void CGuiDispatcher::Install(CGuiDispatcher* dispatcher)
{
    current.store(dispatcher, std::memory_order_release);
}
