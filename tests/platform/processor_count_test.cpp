#include "platform/processor_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cgroup_text.h"

namespace {

using V = PL_CgroupVersion;

// A hybrid machine's mounts: version 1 controllers in their own folders, version 2 below "unified".
const char* const kHybridMounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n"
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime shared:2 master:1 - cgroup2 cgroup2 rw\n";

// The processors of this thread's mask, lowest first.
std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> processors;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set)) processors.push_back(i);
    }
    return processors;
}

}  // namespace

TEST(CgroupText, TheMountOfEachHierarchyIsFoundWithItsRoot) {
    const struct {
        const char* name;
        std::string mountInfo;
        V version;
        std::optional<PL_CgroupMount> mount;
    } cases[] = {
        {"hybrid, version 2", kHybridMounts, V::V2, PL_CgroupMount{"/sys/fs/cgroup/unified", "/"}},
        {"hybrid, the cpu controller beside cpuacct", kHybridMounts, V::V1,
         PL_CgroupMount{"/sys/fs/cgroup/cpu,cpuacct", "/"}},
        {"version 2 only", "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n", V::V2,
         PL_CgroupMount{"/sys/fs/cgroup", "/"}},
        {"version 2 only has no version 1 cpu", "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", V::V1,
         std::nullopt},
        {"cpuacct alone is not cpu", "37 36 0:33 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n", V::V1,
         std::nullopt},
        {"a container's part of the hierarchy, a blank escaped",
         "50 40 0:33 /docker/ab12 /sys/fs/my\\040cgroup/cpu ro,nosuid - cgroup cgroup ro,cpu\n", V::V1,
         PL_CgroupMount{"/sys/fs/my cgroup/cpu", "/docker/ab12"}},
        {"a line cut short", "37 36 0:33 / /sys/fs/cgroup/cpu rw - cgroup\n", V::V1, std::nullopt},
        {"no text", "", V::V2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PL_CgroupMount> found = PL_Cgroup_FindMount(c.mountInfo, c.version);
        ASSERT_EQ(found.has_value(), c.mount.has_value());
        if (!found) continue;
        EXPECT_EQ(found->mountPoint, c.mount->mountPoint);
        EXPECT_EQ(found->root, c.mount->root);
    }
}

TEST(CgroupText, TheGroupOfEachHierarchyIsReadFromTheProcessList) {
    const std::string hybrid =
        "9:name=systemd:/user.slice\n4:memory:/process_api/594a\n2:cpuacct,cpu:/jobs/a:b\n0::/user.slice/s\n";
    const struct {
        const char* name;
        std::string text;
        V version;
        std::optional<std::string> group;
    } cases[] = {
        {"version 2", hybrid, V::V2, "/user.slice/s"},
        {"version 1 cpu, a colon in the name", hybrid, V::V1, "/jobs/a:b"},
        {"version 2 only", "0::/\n", V::V2, "/"},
        {"version 2 only has no cpu group of version 1", "0::/\n", V::V1, std::nullopt},
        {"no version 2 line", "1:cpu:/\n", V::V2, std::nullopt},
        {"a damaged line", "1cpu/\n", V::V1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PL_Cgroup_FindGroup(c.text, c.version), c.group);
    }
}

TEST(CgroupText, AGroupsFolderLiesBelowItsMountOrNowhere) {
    const struct {
        PL_CgroupMount mount;
        const char* group;
        std::optional<std::string> folder;
    } cases[] = {
        {{"/sys/fs/cgroup", "/"}, "/", "/sys/fs/cgroup"},
        {{"/sys/fs/cgroup", "/"}, "/user.slice/s", "/sys/fs/cgroup/user.slice/s"},
        {{"/sys/fs/cgroup/cpu", "/docker/ab"}, "/docker/ab", "/sys/fs/cgroup/cpu"},
        {{"/sys/fs/cgroup/cpu", "/docker/ab"}, "/docker/ab/inner", "/sys/fs/cgroup/cpu/inner"},
        {{"/sys/fs/cgroup/cpu", "/docker/ab"}, "/docker/abc", std::nullopt},
        {{"/sys/fs/cgroup/cpu", "/docker/ab"}, "/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(PL_Cgroup_GroupFolder(c.mount, c.group), c.folder);
    }
}

TEST(CgroupText, AQuotaGivesItsProcessorsRoundedUpAndNoQuotaGivesNone) {
    const struct {
        const char* cpuMax;
        unsigned processors;
    } cpuMax[] = {
        {"max 100000\n", 0},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"50000 100000\n", 1},
        {"600000 100000\n", 6},
        {"100000 0\n", 0},
        {"0 100000\n", 0},
        {"-1 100000\n", 0},
        {"100000\n", 0},
        {"1e5 100000\n", 0},
        {"", 0},
        {"200000 100000 1\n", 0},
    };
    for (const auto& c : cpuMax) EXPECT_EQ(PL_Cgroup_ParseCpuMax(c.cpuMax), c.processors) << c.cpuMax;
    const struct {
        const char* quota;
        const char* period;
        unsigned processors;
    } cfs[] = {
        {"-1\n", "100000\n", 0}, {"400000\n", "100000\n", 4}, {"250000\n", "100000\n", 3},
        {"100000\n", "0\n", 0},  {"", "100000\n", 0},         {"12x\n", "100000\n", 0},
    };
    for (const auto& c : cfs) EXPECT_EQ(PL_Cgroup_ParseCfsQuota(c.quota, c.period), c.processors) << c.quota;
}

// A thread's mask is its own, so the narrowed count is asked on a thread of its own.
TEST(ProcessorCount, ANarrowedMaskIsCountedNotTheMachine) {
    const std::vector<int> allowed = allowedProcessors();
    ASSERT_FALSE(allowed.empty());
    const std::size_t wanted = std::min<std::size_t>(2, allowed.size());
    unsigned affinity = 0;
    unsigned usable = 0;
    std::thread narrowed([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < wanted; ++i) CPU_SET(allowed[i], &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        affinity = PL_Processor_AffinityCount();
        usable = PL_Processor_UsableCount();
    });
    narrowed.join();
    EXPECT_EQ(affinity, wanted);
    EXPECT_GE(usable, 1u);
    EXPECT_LE(usable, wanted);
    EXPECT_EQ(PL_Processor_AffinityCount(), allowed.size());
}
