/*
 * Keeps the simulated time under one mutex, so a sleeping stream thread and a test thread calling
 * Advance read the same clock.
 */
#include "platform/CSimulatedStreamTime.h"

#include <algorithm>

IStreamTime::Clock::time_point CSimulatedStreamTime::Now()
{
    std::lock_guard<std::mutex> lock(mutex);
    const Clock::time_point read = now;
    // Time moves on by tick after each reading, so two successive reads differ by tick.
    now += tick;
    return read;
}

bool CSimulatedStreamTime::SleepUntil(Clock::time_point deadline, std::uint32_t timeoutMs)
{
    int sleep;
    {
        std::lock_guard<std::mutex> lock(mutex);
        sleep = ++sleeps;
    }
    // Runs without the lock held, so the callback may call Advance, which takes the same mutex.
    if (beforeSleep)
        beforeSleep(sleep);
    std::lock_guard<std::mutex> lock(mutex);
    // Counts from the time after beforeSleep.
    const Clock::time_point limit = now + std::chrono::milliseconds(timeoutMs);
    // A sleep that a stall has overtaken returns at once.
    now = std::max(now, std::min(deadline, limit));
    return deadline <= limit;
}

void CSimulatedStreamTime::Advance(Clock::duration by)
{
    std::lock_guard<std::mutex> lock(mutex);
    now += by;
}

int CSimulatedStreamTime::Sleeps()
{
    std::lock_guard<std::mutex> lock(mutex);
    return sleeps;
}
