/*
 * Holds one process-wide probe and its context in atomics. ReachSlowWork calls the probe when one
 * is set.
 */
#include "engine/SlowWorkProbe.h"

#include <atomic>

namespace {
std::atomic<SlowWorkProbe> installed{nullptr};
std::atomic<void*> installedContext{nullptr};
} // namespace

void SetSlowWorkProbe(SlowWorkProbe probe, void* context)
{
    // The context is stored before the probe, so a reader that sees the new probe also sees its
    // context.
    installedContext.store(context);
    installed.store(probe);
}

void ReachSlowWork(const char* work)
{
    if (const SlowWorkProbe probe = installed.load())
        probe(work, installedContext.load());
}
