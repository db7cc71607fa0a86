// SPDX-License-Identifier: GPL-2.0-or-later
// How many segments of `--jobs` fit in the memory the process may use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/module/script_line.h"

namespace host {

// The peak memory of one segment (its filter instance, decoder, encoder and
// frame queues) at a frame size, with the settings the instances run with
// (half-sample accuracy adds planes of its own); and what the process needs
// besides its segments. Fitted to peaks measured at 720x576, 1920x1080 and
// 3840x2160 with FFV1 output, the most demanding encoder, with a margin.
std::uint64_t segment_peak_bytes(int width, int height, const ScriptCall& settings);
std::uint64_t process_base_bytes(int width, int height);

// The memory this process may still take: the system's available memory,
// and no more than its control group's limit leaves; nothing when neither
// can be read. VELVANE_TEST_MEMORY=BYTES stands in for it, for tests.
std::optional<std::uint64_t> usable_memory();

// Where the control-group hierarchies that limit memory are mounted, from
// a mountinfo file (as /proc/self/mountinfo): cgroup v2's, and v1's memory
// controller, each with the part of its hierarchy the mount shows (not "/"
// inside a container). Empty where there is none.
struct CgroupMounts {
    std::string v2, v2_root = "/", v1_memory, v1_root = "/";
};
CgroupMounts cgroup_mounts(const std::string& mountinfo);

// The room the control-group limits leave for the groups `self` (as
// /proc/self/cgroup) names: cgroup v2's memory.max less memory.current,
// v1's memory.limit_in_bytes less memory.usage_in_bytes, the least over the
// group and every group above it. Nothing when no limit is set.
std::optional<std::uint64_t> cgroup_room(const std::string& self, const CgroupMounts& mounts);

// `jobs` segments, or fewer for `--jobs auto` (`automatic`) when they would
// not fit, with a note saying so; an explicit count that does not fit is
// kept, with a warning.
int jobs_within_memory(int jobs, bool automatic, int width, int height, const ScriptCall& settings);

}  // namespace host
