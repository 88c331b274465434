/*
 * Checks how many CPUs the process may use, at three levels. CpusOfQuota turns quota text into
 * whole CPUs. CgroupQuotaCpus reads a made-up /proc and file tree built in a temporary folder for
 * each case. ProcessCpuCount follows the real affinity mask. A result of 0 means no limit or
 * nothing readable.
 */
#include "platform/ProcessCpuCount.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {
namespace fs = std::filesystem;

// The quota divided by the period is rounded up, so 150000/100000 gives 2. Text of "max",
// negative, malformed or empty, or a zero period, gives 0. Results are capped at 1 << 20. The case
// 9223372036854775807 over 9223372036854775806 is just over 1 and must give 2, even though adding
// period - 1 to the quota would overflow.
TEST(ProcessCpuCount, QuotaTextGivesWholeCpusRoundedUp)
{
    const struct {
        const char* text;
        int cpus;
    } cases[] = {
        {"max 100000", 0},       {"100000 100000", 1}, {"150000 100000", 2}, {"50000 100000", 1},
        {"800000 100000", 8},    {"1 100000", 1},      {"", 0},              {"max", 0},
        {"-5 100000", 0},        {"100000 0", 0},      {"12x 100000", 0},    {"garbage text", 0},
        // The largest quotas the files may hold: no overflow on the way up.
        {"9223372036854775807 100000", 1 << 20},
        {"9223372036854775807 1", 1 << 20},
        {"9223372036854775807 9223372036854775807", 1},
        {"9223372036854775806 9223372036854775807", 1},
        {"9223372036854775807 9223372036854775806", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpusOfQuota(c.text), c.cpus) << '"' << c.text << '"';
}

// Mount-table lines of the two kinds of hierarchy.
const std::string kUnifiedMount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev - cgroup2 cgroup2 rw,nsdelegate\n";
// A v1 hierarchy counts only when its super options include cpu, here together with cpuacct.
const std::string kCpuMount =
    "35 25 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n";
// The options list cpuset but not cpu, so this mount must be passed over.
const std::string kCpusetMount = "36 25 0:31 / /sys/fs/cgroup/cpuset rw,nosuid - cgroup cgroup rw,cpuset\n";
// These mounts are not control groups and must be ignored.
const std::string kOtherMounts = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                 "23 22 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n";
// Mount point of the v1 cpu hierarchy, used as the prefix of the v1 file paths below.
const std::string kV1 = "/sys/fs/cgroup/cpu,cpuacct";

// A process's /proc/self and the files of its control groups, in a folder of their own.
struct CgroupCase {
    // Printed with a failing expectation.
    const char* name;
    // Written as proc/mountinfo.
    std::string mountinfo;
    // Written as proc/cgroup; the v2 line starts "0::" and v1 lines name their controllers.
    std::string cgroup;
    std::map<std::string, std::string> files; // path under the root -> contents
    // The expected count: the smallest quota found over both kinds and every ancestor group, or 0.
    int cpus;
};

TEST(ProcessCpuCount, QuotasOfBothKindsOfControlGroup)
{
    // Where the mount's root field equals the group path (/docker/abc), the files sit at the mount
    // point itself. A root of /docker/ab is only a prefix of /docker/abc, so nothing is stripped:
    // the answer is 4, read under docker/abc, and the decoy under "c" is not read. The octal
    // escape \040 in a mount point stands for a blank.
    const CgroupCase cases[] = {
        {"no control groups", kOtherMounts, "", {}, 0},
        {"v2, no quota", kOtherMounts + kUnifiedMount, "0::/user.slice/app\n",
         {{"/sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"}}, 0},
        {"v2, 1.5 CPUs", kOtherMounts + kUnifiedMount, "0::/user.slice/app\n",
         {{"/sys/fs/cgroup/user.slice/app/cpu.max", "150000 100000\n"}}, 2},
        {"v2, the parent stricter", kUnifiedMount, "0::/user.slice/app\n",
         {{"/sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"},
          {"/sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"}},
         1},
        {"v2, a container's group mounted as the root", "40 30 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
         "0::/docker/abc\n", {{"/sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3},
        {"v2, a group whose name only begins like the mount's root",
         "40 30 0:26 /docker/ab /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n", "0::/docker/abc\n",
         {{"/sys/fs/cgroup/docker/abc/cpu.max", "400000 100000\n"}, {"/sys/fs/cgroup/c/cpu.max", "100000 100000\n"}},
         4},
        {"v2, the largest quota", kUnifiedMount, "0::/app\n",
         {{"/sys/fs/cgroup/app/cpu.max", "9223372036854775807 100000\n"}}, 1 << 20},
        {"v1, 2.5 CPUs", kOtherMounts + kCpuMount, "4:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice\n",
         {{kV1 + "/user.slice/cpu.cfs_quota_us", "250000\n"}, {kV1 + "/user.slice/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, no quota", kCpuMount, "4:cpu,cpuacct:/user.slice\n",
         {{kV1 + "/user.slice/cpu.cfs_quota_us", "-1\n"}, {kV1 + "/user.slice/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1, the parent stricter", kCpuMount, "4:cpuacct,cpu:/a/b\n",
         {{kV1 + "/a/b/cpu.cfs_quota_us", "-1\n"},
          {kV1 + "/a/b/cpu.cfs_period_us", "100000\n"},
          {kV1 + "/a/cpu.cfs_quota_us", "200000\n"},
          {kV1 + "/a/cpu.cfs_period_us", "100000\n"},
          {kV1 + "/cpu.cfs_quota_us", "-1\n"},
          {kV1 + "/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, a container's group mounted as the root",
         "41 30 0:30 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n",
         "4:cpu,cpuacct:/docker/abc\n",
         {{kV1 + "/cpu.cfs_quota_us", "50000\n"}, {kV1 + "/cpu.cfs_period_us", "100000\n"}}, 1},
        {"v1, the largest quota", kCpuMount, "4:cpu,cpuacct:/\n",
         {{kV1 + "/cpu.cfs_quota_us", "9223372036854775807\n"}, {kV1 + "/cpu.cfs_period_us", "1000\n"}}, 1 << 20},
        {"v1, a cpuset hierarchy is not the cpu controller's", kCpusetMount, "3:cpuset:/a\n",
         {{"/sys/fs/cgroup/cpuset/a/cpu.cfs_quota_us", "100000\n"},
          {"/sys/fs/cgroup/cpuset/a/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1, a mount point with a blank", "35 25 0:30 / /sys/fs/my\\040cgroup rw - cgroup cgroup rw,cpu\n",
         "4:cpu:/a\n",
         {{"/sys/fs/my cgroup/a/cpu.cfs_quota_us", "300000\n"}, {"/sys/fs/my cgroup/a/cpu.cfs_period_us", "100000\n"}},
         3},
        {"hybrid: v2 without a quota, v1 with one", kUnifiedMount + kCpuMount,
         "4:cpu,cpuacct:/app\n0::/app\n",
         {{"/sys/fs/cgroup/app/cpu.max", "max 100000\n"},
          {kV1 + "/app/cpu.cfs_quota_us", "600000\n"},
          {kV1 + "/app/cpu.cfs_period_us", "100000\n"}},
         6},
        {"both limit: the stricter", kUnifiedMount + kCpuMount, "4:cpu,cpuacct:/app\n0::/app\n",
         {{"/sys/fs/cgroup/app/cpu.max", "200000 100000\n"},
          {kV1 + "/app/cpu.cfs_quota_us", "600000\n"},
          {kV1 + "/app/cpu.cfs_period_us", "100000\n"}},
         2},
    };
    for (const CgroupCase& c : cases) {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, made
        // fresh on each pass.
        char pattern[] = "/tmp/orvanta-cgroup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        fs::create_directories(dir + "/proc");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read.
        std::ofstream(dir + "/proc/mountinfo") << c.mountinfo;
        std::ofstream(dir + "/proc/cgroup") << c.cgroup;
        for (const auto& [path, text] : c.files) {
            // Group folders are nested, so every parent folder is made first.
            fs::create_directories(fs::path(dir + "/root" + path).parent_path());
            std::ofstream(dir + "/root" + path) << text;
        }
        // The proc folder and the root folder are passed separately, so the mount points in
        // mountinfo resolve under the temporary root.
        EXPECT_EQ(CgroupQuotaCpus(dir + "/proc", dir + "/root"), c.cpus) << c.name;
        fs::remove_all(dir);
    }
}

// The count follows the affinity mask (what taskset sets), not the machine's cores.
TEST(ProcessCpuCount, FollowsTheAffinityMask)
{
    cpu_set_t all;
    // The full mask is saved so it can be restored after each pinning.
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    const int allowed = CPU_COUNT(&all);
    EXPECT_GE(ProcessCpuCount(), 1);
    // The count may be lower than the mask allows, but never 0 and never more.
    EXPECT_LE(ProcessCpuCount(), allowed);
    int first = 0;
    // This ends because the mask holds at least one CPU: the process is running on one.
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const int pinned = ProcessCpuCount();
    // The mask is restored before the check, so a failed expectation does not leave the process
    // pinned to one CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(pinned, 1);
    if (allowed >= 2) {
        cpu_set_t two = one;
        // Searching starts after the first CPU; there is a second one because allowed is at least
        // 2.
        int second = first + 1;
        while (!CPU_ISSET(second, &all))
            ++second;
        CPU_SET(second, &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);
        const int count = ProcessCpuCount();
        ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
        EXPECT_GE(count, 1);
        // With two CPUs allowed, the test accepts 1 or 2 rather than exactly 2.
        EXPECT_LE(count, 2);
    }
}
} // namespace
