#include "platform/ProcessCpuCount.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {
TEST(ProcessCpuCount, QuotaTextGivesWholeCpusRoundedUp)
{
    const struct {
        const char* text;
        int cpus;
    } cases[] = {
        {"max 100000", 0},       {"100000 100000", 1}, {"150000 100000", 2}, {"50000 100000", 1},
        {"800000 100000", 8},    {"1 100000", 1},      {"", 0},              {"max", 0},
        {"-5 100000", 0},        {"100000 0", 0},      {"12x 100000", 0},    {"garbage text", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpusOfQuota(c.text), c.cpus) << '"' << c.text << '"';
}

// The count follows the affinity mask (what taskset sets), not the machine's cores.
TEST(ProcessCpuCount, FollowsTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    const int allowed = CPU_COUNT(&all);
    EXPECT_GE(ProcessCpuCount(), 1);
    EXPECT_LE(ProcessCpuCount(), allowed);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const int pinned = ProcessCpuCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(pinned, 1);
    if (allowed >= 2) {
        cpu_set_t two = one;
        int second = first + 1;
        while (!CPU_ISSET(second, &all))
            ++second;
        CPU_SET(second, &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
        const int count = ProcessCpuCount();
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, 2);
    }
}
} // namespace
