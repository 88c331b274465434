#pragma once
#include "platform/IStreamTime.h"

#include <functional>
#include <mutex>

// A stream time for deterministic tests: it moves only by a sleep, which takes it to the sleep's
// end at once, by the test (Advance: the time a render takes, or a stall of the whole process) and
// by `tick` at every reading (the program running between two looks at the clock). beforeSleep
// runs before each sleep with the sleep's number (from 1), on the sleeping thread; it may Advance.
// Set beforeSleep and tick before the stream starts.
class CSimulatedStreamTime : public IStreamTime
{
public:
    std::function<void(int sleep)> beforeSleep;
    Clock::duration tick{};

    Clock::time_point Now() override;
    bool SleepUntil(Clock::time_point deadline, std::uint32_t timeoutMs) override;
    void Advance(Clock::duration by);
    int Sleeps();

private:
    std::mutex mutex;
    Clock::time_point now{std::chrono::hours(1)};
    int sleeps = 0;
};
