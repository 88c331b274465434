/*
 * Supplies the real-time IStreamTime: readings of steady_clock and sleeps through
 * CFrameClock::SleepUntil.
 */
#include "platform/IStreamTime.h"

#include "platform/CFrameClock.h"

namespace {
class MonotonicTime final : public IStreamTime
{
public:
    Clock::time_point Now() override { return Clock::now(); }
    bool SleepUntil(Clock::time_point deadline, std::uint32_t timeoutMs) override
    {
        return CFrameClock::SleepUntil(deadline, timeoutMs);
    }
};
} // namespace

std::shared_ptr<IStreamTime> IStreamTime::Monotonic()
{
    // Built once, on first use, and the same instance is returned on every call.
    static const std::shared_ptr<IStreamTime> time = std::make_shared<MonotonicTime>();
    return time;
}
