/*
 * An auto-reset flag on a mutex and condition variable; Wait defers to an installed waiter, else
 * blocks on the flag.
 */
#include "platform/CAudioEvent.h"

#include <chrono>

void CAudioEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    cv.notify_one();
}

bool CAudioEvent::Wait(std::uint32_t timeoutMs)
{
    // The waiter is read under the lock but called outside it, so it can call WaitSignal or
    // TryConsume without deadlock.
    Waiter* w;
    {
        std::lock_guard<std::mutex> lock(mutex);
        w = waiter;
    }
    if (w != nullptr)
        return w->WaitReady(*this, timeoutMs);
    return WaitSignal(timeoutMs);
}

bool CAudioEvent::WaitSignal(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate ignores spurious wakeups and returns at once for an earlier Set.
    if (!cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled; }))
        return false;
    signalled = false;
    return true;
}

bool CAudioEvent::TryConsume()
{
    std::lock_guard<std::mutex> lock(mutex);
    const bool was = signalled;
    signalled = false;
    return was;
}

void CAudioEvent::SetWaiter(Waiter* w)
{
    std::lock_guard<std::mutex> lock(mutex);
    waiter = w;
}
