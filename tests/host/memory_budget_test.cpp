// The memory --jobs may take: control-group limits as the host reads them.
#include "host/memory_budget.h"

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
        EXPECT_EQ(host::cgroup_room(dir.file("self"), dir.file("root")), c.room);
    }
}

}  // namespace
