#include "platform/ProcessCpuCount.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

struct Mount {
    std::string root;  // the hierarchy's folder seen at the mount point
    std::string point;
};

// Where the unified (v2) hierarchy is mounted, from this process's mount table.
Mount UnifiedMount()
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // "id parent major:minor root mountpoint options ... - fstype source superoptions"
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0)
            continue;
        std::istringstream fields(line.substr(0, dash));
        std::string skip;
        Mount mount;
        fields >> skip >> skip >> skip >> mount.root >> mount.point;
        return mount;
    }
    return {};
}

// The process's group in the unified hierarchy ("0::/path" in /proc/self/cgroup).
std::string UnifiedGroup()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0)
            return line.substr(3);
    return {};
}

// The strictest quota from the process's group up to the hierarchy's root; 0 when none.
int QuotaCpus()
{
    const Mount mount = UnifiedMount();
    std::string group = UnifiedGroup();
    if (mount.point.empty() || group.empty() || group[0] != '/')
        return 0;
    // Without a namespace of its own the group is named from the hierarchy's root, which a
    // container may have mounted from further down.
    if (mount.root.size() > 1 && group.rfind(mount.root, 0) == 0)
        group = group.size() == mount.root.size() ? "/" : group.substr(mount.root.size());
    const std::string& mountPoint = mount.point;
    int cpus = 0;
    for (;;) {
        const int here = CpusOfQuota(FirstLine(mountPoint + group + "/cpu.max"));
        if (here > 0)
            cpus = cpus == 0 ? here : std::min(cpus, here);
        if (group == "/" || group.empty())
            break;
        const std::size_t slash = group.find_last_of('/');
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
    return cpus;
}
} // namespace

int CpusOfQuota(const std::string& cpuMax)
{
    std::istringstream in(cpuMax);
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0)
        return 0;
    char* end = nullptr;
    const long long microseconds = std::strtoll(quota.c_str(), &end, 10);
    if (end == quota.c_str() || *end != '\0' || microseconds <= 0)
        return 0;
    const long long cpus = (microseconds + period - 1) / period;
    return static_cast<int>(std::clamp<long long>(cpus, 1, 1 << 20));
}

int ProcessCpuCount()
{
    int cpus = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
        cpus = CPU_COUNT(&mask);
    if (cpus <= 0)
        cpus = 1;
    const int quota = QuotaCpus();
    if (quota > 0)
        cpus = std::min(cpus, quota);
    return cpus;
}
