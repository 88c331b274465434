#pragma once

#include <string>

// How many threads of this process can run at once: the CPUs of the calling thread's affinity
// mask (what taskset and cpusets allow), limited by the CPU quotas of the process's control
// groups, at least 1. Reads /proc and /sys: call it while setting up, not on a real-time thread.
int ProcessCpuCount();

// The CPUs the quotas of the process's control groups allow, 0 when none limits it: the
// strictest along the group's path up to its hierarchy's root, of cgroup v2 ("cpu.max") and of
// cgroup v1's cpu controller ("cpu.cfs_quota_us" over "cpu.cfs_period_us"). procSelf holds the
// process's "cgroup" and "mountinfo"; root is put before every mount point (empty: the machine's
// own root).
int CgroupQuotaCpus(const std::string& procSelf = "/proc/self", const std::string& root = "");

// The CPUs a "cpu.max" text allows: "max <period>" or no quota gives 0 (no limit); "<quota>
// <period>" gives quota / period rounded up, at least 1. Text that is not of this form gives 0.
int CpusOfQuota(const std::string& cpuMax);
