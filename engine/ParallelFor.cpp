/*
 * Runs body over every index from 0 to count by handing out indices from one shared atomic
 * counter. Both the helper threads and the calling thread pull from that counter until it passes
 * count. The calling thread joins every helper before returning.
 */
#include "engine/ParallelFor.h"

#include "platform/ProcessCpuCount.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr std::size_t kMaxThreads = 4;
} // namespace

void ParallelFor(std::size_t count, std::size_t minPerThread, const std::function<void(std::size_t)>& body,
                 const std::function<void()>& alongside)
{
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t k = next++; k < count; k = next++)
            body(k);
    };
    const std::size_t cores = static_cast<std::size_t>(ProcessCpuCount());
    // The thread count includes the caller, and a minPerThread of zero counts as 1. For example,
    // count 300 with minPerThread 64 on 8 cores gives min(4, 8, 4) = 4.
    const std::size_t threads = std::min({count / std::max<std::size_t>(minPerThread, 1), cores, kMaxThreads});
    std::vector<std::thread> helpers;
    try {
        // With alongside, the caller is busy at first, so it starts all the threads as helpers.
        // Without it, the caller is one of the threads.
        for (std::size_t t = alongside ? 0 : 1; t < threads; ++t)
            helpers.emplace_back(run);
    } catch (const std::system_error&) {
        // Fewer helpers: the items are shared out as they are taken.
    }
    if (alongside)
        alongside();
    run();
    for (auto& helper : helpers)
        helper.join();
}
