#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

// Stream time counted in frames on the monotonic clock: where a device that plays or records
// `rate` frames a second would be. Set fixes the position at a moment; the clock runs on from it.
class CFrameClock
{
public:
    using Clock = std::chrono::steady_clock;

    void Set(int framesPerSecond, std::int64_t frames, Clock::time_point at)
    {
        rate = framesPerSecond;
        origin = at - Duration(frames);
    }
    std::int64_t Position(Clock::time_point now) const
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin).count();
        // In whole seconds and the rest, so days of streaming stay within 64 bits.
        return ns / 1000000000 * rate + ns % 1000000000 * rate / 1000000000;
    }
    Clock::time_point TimeOf(std::int64_t frames) const { return origin + Duration(frames); }

    // Sleeps until deadline, or for timeoutMs when that ends first; true when deadline came.
    static bool SleepUntil(Clock::time_point deadline, std::uint32_t timeoutMs)
    {
        const auto limit = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::this_thread::sleep_until(std::min(deadline, limit));
        return deadline <= limit;
    }

private:
    Clock::duration Duration(std::int64_t frames) const
    {
        const auto ns = std::chrono::seconds(frames / rate) + std::chrono::nanoseconds(frames % rate * 1000000000 / rate);
        return std::chrono::duration_cast<Clock::duration>(ns);
    }

    int rate = 48000;
    Clock::time_point origin{};
};
