#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

// An auto-reset event a stream loop waits on for "buffer space or data ready". An audio client
// given the event may install itself as its waiter: a wait then asks the device (ALSA poll, the
// monotonic clock of the null endpoint, the simulated time of the test endpoint) instead of
// sleeping on the event alone.
class CAudioEvent
{
public:
    class Waiter
    {
    public:
        // Blocks until the device is ready or timeoutMs pass; true when ready.
        virtual bool WaitReady(CAudioEvent& event, std::uint32_t timeoutMs) = 0;

    protected:
        ~Waiter() = default;
    };

    CAudioEvent() = default;
    CAudioEvent(const CAudioEvent&) = delete;
    CAudioEvent& operator=(const CAudioEvent&) = delete;

    void Set();
    // True when the event was set (and is now reset), false after timeoutMs.
    bool Wait(std::uint32_t timeoutMs);
    void SetWaiter(Waiter* waiter);
    // Takes a pending signal without blocking; for waiters.
    bool TryConsume();
    // Waits on the event alone, ignoring any waiter; for waiters.
    bool WaitSignal(std::uint32_t timeoutMs);

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    Waiter* waiter = nullptr;
};
