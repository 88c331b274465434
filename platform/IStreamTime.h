#pragma once
#include <chrono>
#include <cstdint>
#include <memory>

// The time a clocked endpoint runs on: the monotonic clock in the programs; a test may give an
// endpoint a time of its own (CSimulatedStreamTime) that moves only as the test says.
class IStreamTime
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~IStreamTime() = default;
    virtual Clock::time_point Now() = 0;
    // Sleeps until deadline, or for timeoutMs when that ends first; true when deadline came.
    virtual bool SleepUntil(Clock::time_point deadline, std::uint32_t timeoutMs) = 0;

    // The monotonic clock, one for the process.
    static std::shared_ptr<IStreamTime> Monotonic();
};
