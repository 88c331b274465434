#include "platform/ProcessCpuCount.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
constexpr long long kMostCpus = 1 << 20;

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ListHas(const std::string& commaList, const std::string& word)
{
    std::istringstream in(commaList);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == word)
            return true;
    return false;
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The mount table writes a blank, tab, line feed or backslash in a path as \ and three octal
// digits.
std::string Unescaped(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
            IsOctal(field[i + 3])) {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

struct Hierarchy {
    std::string root;  // the hierarchy's folder seen at the mount point
    std::string point; // where it is mounted
    std::string group; // the process's group in it
};

// Where the unified (v2) hierarchy and the v1 hierarchy of the cpu controller are mounted, from
// the process's mount table.
void FindMounts(const std::string& procSelf, Hierarchy& unified, Hierarchy& cpu)
{
    std::ifstream in(procSelf + "/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // "id parent major:minor root mountpoint options ... - fstype source superoptions"
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        Hierarchy* found = nullptr;
        if (type == "cgroup2" && unified.point.empty())
            found = &unified;
        else if (type == "cgroup" && cpu.point.empty() && ListHas(options, "cpu"))
            found = &cpu;
        if (found == nullptr)
            continue;
        std::istringstream fields(line.substr(0, dash));
        std::string skip, root, point;
        fields >> skip >> skip >> skip >> root >> point;
        found->root = Unescaped(root);
        found->point = Unescaped(point);
    }
}

// The process's groups: "0::/path" in the unified hierarchy, "id:controllers:/path" in v1.
void FindGroups(const std::string& procSelf, Hierarchy& unified, Hierarchy& cpu)
{
    std::ifstream in(procSelf + "/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            unified.group = line.substr(second + 1);
        else if (ListHas(controllers, "cpu"))
            cpu.group = line.substr(second + 1);
    }
}

// The strictest quota from the process's group up to the hierarchy's root; 0 when none.
template <class QuotaAt>
int StrictestAlong(const Hierarchy& hierarchy, const std::string& root, QuotaAt quotaAt)
{
    std::string group = hierarchy.group;
    if (hierarchy.point.empty() || group.empty() || group[0] != '/')
        return 0;
    // Without a namespace of its own the group is named from the hierarchy's root, which a
    // container may have mounted from further down.
    const std::string& mounted = hierarchy.root;
    if (mounted.size() > 1 && group.rfind(mounted, 0) == 0 &&
        (group.size() == mounted.size() || group[mounted.size()] == '/'))
        group = group.size() == mounted.size() ? "/" : group.substr(mounted.size());
    const std::string base = root + hierarchy.point;
    int cpus = 0;
    for (;;) {
        const int here = quotaAt(base + (group == "/" ? std::string() : group));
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
    // Rounded up without passing the largest quota the files may hold.
    const long long cpus = microseconds / period + (microseconds % period != 0 ? 1 : 0);
    return static_cast<int>(std::clamp<long long>(cpus, 1, kMostCpus));
}

int CgroupQuotaCpus(const std::string& procSelf, const std::string& root)
{
    Hierarchy unified, cpu;
    FindMounts(procSelf, unified, cpu);
    FindGroups(procSelf, unified, cpu);
    const int v2 = StrictestAlong(unified, root, [](const std::string& folder) {
        return CpusOfQuota(FirstLine(folder + "/cpu.max"));
    });
    // v1 writes no quota as -1.
    const int v1 = StrictestAlong(cpu, root, [](const std::string& folder) {
        return CpusOfQuota(FirstLine(folder + "/cpu.cfs_quota_us") + " " + FirstLine(folder + "/cpu.cfs_period_us"));
    });
    if (v1 == 0 || v2 == 0)
        return std::max(v1, v2);
    return std::min(v1, v2);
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
    const int quota = CgroupQuotaCpus();
    if (quota > 0)
        cpus = std::min(cpus, quota);
    return cpus;
}
