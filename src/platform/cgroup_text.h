#pragma once
// Reading the kernel's control-group texts: which group the process is in, where that group's folder is
// mounted, and the CPU quota a group sets. Pure functions over the texts, so every form the kernel writes
// can be tried without a machine that has it; processor_count.h reads the files.
//
// A group holds a CPU quota in one of two forms: version 2's "cpu.max" ("<quota> <period>", or "max
// <period>" for none), version 1's "cpu.cfs_quota_us" and "cpu.cfs_period_us" (a quota of -1 for none).
// Quotas and periods are microseconds; quota ÷ period is how many processors the group may keep busy.

#include <optional>
#include <string>
#include <string_view>

enum class PL_CgroupVersion { V1, V2 };

// Where a control-group hierarchy is mounted: the mount point, and the group of the hierarchy that
// appears there ("/" unless only part of the hierarchy is mounted, as a container may be given).
struct PL_CgroupMount {
    std::string mountPoint;
    std::string root;
};

// From "/proc/self/mountinfo": the version-2 hierarchy, or the version-1 hierarchy that has the "cpu"
// controller. Octal escapes in the paths ("\040" for a blank) are decoded.
std::optional<PL_CgroupMount> PL_Cgroup_FindMount(std::string_view mountInfo, PL_CgroupVersion version);

// From "/proc/self/cgroup" ("<id>:<controllers>:<group>" lines): the process's group in the version-2
// hierarchy (id 0, no controllers) or in the version-1 hierarchy whose controllers include "cpu".
std::optional<std::string> PL_Cgroup_FindGroup(std::string_view procCgroup, PL_CgroupVersion version);

// The folder of the group below the mount; none when the group lies outside the mounted part.
std::optional<std::string> PL_Cgroup_GroupFolder(const PL_CgroupMount& mount, std::string_view group);

// The processors a quota allows, rounded up (a quota of one and a half processors keeps two busy part of
// the time); 0 for no quota, and for a text that is not one the kernel writes.
unsigned PL_Cgroup_ParseCpuMax(std::string_view cpuMax);
unsigned PL_Cgroup_ParseCfsQuota(std::string_view quotaUs, std::string_view periodUs);
