#include "platform/processor_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/cgroup_text.h"

namespace {

std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned machineCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// The group's own quota in the hierarchy's form; 0 for none.
unsigned groupQuota(const std::string& folder, PL_CgroupVersion version) {
    if (version == PL_CgroupVersion::V2) {
        const std::optional<std::string> cpuMax = readText(folder + "/cpu.max");
        return cpuMax ? PL_Cgroup_ParseCpuMax(*cpuMax) : 0;
    }
    const std::optional<std::string> quota = readText(folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> period = readText(folder + "/cpu.cfs_period_us");
    return quota && period ? PL_Cgroup_ParseCfsQuota(*quota, *period) : 0;
}

// The smallest quota on the way from the process's group up to the mounted part's top; 0 for none. A
// group never gets more than the groups above it allow.
unsigned hierarchyQuota(const std::string& mountInfo, const std::string& procCgroup, PL_CgroupVersion version) {
    const std::optional<PL_CgroupMount> mount = PL_Cgroup_FindMount(mountInfo, version);
    const std::optional<std::string> group = PL_Cgroup_FindGroup(procCgroup, version);
    if (!mount || !group) return 0;
    std::optional<std::string> folder = PL_Cgroup_GroupFolder(*mount, *group);
    if (!folder) return 0;
    unsigned smallest = 0;
    for (std::string at = *folder;;) {
        const unsigned quota = groupQuota(at, version);
        if (quota != 0 && (smallest == 0 || quota < smallest)) smallest = quota;
        const std::size_t slash = at.rfind('/');
        if (at.size() <= mount->mountPoint.size() || slash == std::string::npos || slash == 0) break;
        at.erase(slash);
    }
    return smallest;
}

unsigned cgroupQuota() {
    const std::optional<std::string> mountInfo = readText("/proc/self/mountinfo");
    const std::optional<std::string> procCgroup = readText("/proc/self/cgroup");
    if (!mountInfo || !procCgroup) return 0;
    // A hybrid system mounts both; the CPU controller is in one of them.
    const unsigned v2 = hierarchyQuota(*mountInfo, *procCgroup, PL_CgroupVersion::V2);
    return v2 != 0 ? v2 : hierarchyQuota(*mountInfo, *procCgroup, PL_CgroupVersion::V1);
}

}  // namespace

unsigned PL_Processor_AffinityCount() {
    // The mask may be wider than a cpu_set_t on machines of many processors; the kernel says EINVAL then.
    for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        const bool read = ::sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) return count > 0 ? static_cast<unsigned>(count) : 1u;
        if (errno != EINVAL) break;
    }
    return machineCount();
}

unsigned PL_Processor_UsableCount() {
    const unsigned affinity = PL_Processor_AffinityCount();
    const unsigned quota = cgroupQuota();
    return quota != 0 ? std::max(1u, std::min(affinity, quota)) : affinity;
}
