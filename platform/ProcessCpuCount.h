#pragma once

#include <string>

// How many threads of this process can run at once: the CPUs of the calling thread's affinity
// mask (what taskset and cpusets allow), limited by the CPU quota of the process's control group
// (cgroup v2 "cpu.max", the strictest along the group's path up to the root), at least 1.
// Reads /proc and /sys: call it while setting up, not on a real-time thread.
int ProcessCpuCount();

// The CPUs a "cpu.max" text allows: "max <period>" or no quota gives 0 (no limit); "<quota>
// <period>" gives quota / period rounded up, at least 1. Text that is not of this form gives 0.
int CpusOfQuota(const std::string& cpuMax);
