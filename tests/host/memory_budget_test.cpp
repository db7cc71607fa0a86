// SPDX-License-Identifier: GPL-2.0-or-later
// The memory --jobs may take: control-group limits as the host reads them.
#include "host/run/memory_budget.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/host/host_support.h"

namespace {

TEST(MemoryBudget, ControlGroupRoomIsTheLeastOverTheGroupAndItsParents) {
    struct Case {
        const char* name;
        std::string self;                          // as /proc/self/cgroup
        std::map<std::string, std::string> files;  // under the mount root
        std::optional<std::uint64_t> room;
    };
    const std::vector<Case> cases = {
        {"v2 leaf",
         "0::/a/b\n",
         {{"a/b/memory.max", "1000\n"}, {"a/b/memory.current", "300\n"}},
         700},
        {"v2 parent tighter",
         "0::/a/b\n",
         {{"a/b/memory.max", "1000"},
          {"a/b/memory.current", "300"},
          {"a/memory.max", "500"},
          {"a/memory.current", "100"}},
         400},
        {"v2 no limit",
         "0::/a/b\n",
         {{"a/b/memory.max", "max\n"}, {"a/b/memory.current", "5"}},
         std::nullopt},
        {"v2 container root", "0::/\n", {{"memory.max", "800"}, {"memory.current", "0"}}, 800},
        {"v1 with other controllers",
         "4:cpu,memory:/p\n3:pids:/q\n",
         {{"memory/p/memory.limit_in_bytes", "2000"}, {"memory/p/memory.usage_in_bytes", "500"}},
         1500},
        {"v1 no limit",
         "4:memory:/p\n",
         {{"memory/p/memory.limit_in_bytes", "9223372036854771712"},
          {"memory/p/memory.usage_in_bytes", "500"}},
         std::nullopt},
        {"used past the limit",
         "0::/a\n",
         {{"a/memory.max", "1000"}, {"a/memory.current", "1200"}},
         0},
        {"no memory controller", "3:pids:/q\n", {{"q/memory.max", "1000"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hosttest::ScratchDir dir;
        hosttest::write_bytes(dir.file("self"), c.self);
        for (const auto& [path, text] : c.files) {
            ASSERT_EQ(hosttest::shell("mkdir -p \"$(dirname '" + dir.file("root/" + path) + "')\""),
                      0);
            hosttest::write_bytes(dir.file("root/" + path), text);
        }
        host::CgroupMounts mounts;
        mounts.v2 = dir.file("root");
        mounts.v1_memory = dir.file("root/memory");
        EXPECT_EQ(host::cgroup_room(dir.file("self"), mounts), c.room);
    }
}

// The hierarchies are found where they are mounted: v2 beside the v1
// controllers (as on this machine), and a container's mount that shows its
// hierarchy from its own group down.
TEST(MemoryBudget, ControlGroupsAreFoundWhereTheyAreMounted) {
    hosttest::ScratchDir dir;
    hosttest::write_bytes(
        dir.file("mountinfo"),
        "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "41 36 0:37 /lxc/c1 /sys/fs/cgroup/memory rw,relatime shared:5 - cgroup cgroup "
        "rw,memory\n"
        "45 36 0:41 / " +
            dir.file("unified") + " rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
    const host::CgroupMounts m = host::cgroup_mounts(dir.file("mountinfo"));
    EXPECT_EQ(m.v2, dir.file("unified"));
    EXPECT_EQ(m.v2_root, "/");
    EXPECT_EQ(m.v1_memory, "/sys/fs/cgroup/memory");
    EXPECT_EQ(m.v1_root, "/lxc/c1");

    // Inside the container the group /lxc/c1/job is the mount's /job.
    host::CgroupMounts inside;
    inside.v1_memory = dir.file("v1");
    inside.v1_root = "/lxc/c1";
    ASSERT_EQ(hosttest::shell("mkdir -p '" + dir.file("v1/job") + "'"), 0);
    hosttest::write_bytes(dir.file("v1/job/memory.limit_in_bytes"), "5000");
    hosttest::write_bytes(dir.file("v1/job/memory.usage_in_bytes"), "1000");
    hosttest::write_bytes(dir.file("self"), "5:memory:/lxc/c1/job\n");
    EXPECT_EQ(host::cgroup_room(dir.file("self"), inside), std::optional<std::uint64_t>(4000));
}

}  // namespace
