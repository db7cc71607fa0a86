// SPDX-License-Identifier: GPL-2.0-or-later
// How many CPUs this process may keep busy: what the default thread counts
// are sized by, so that a process bound to a few CPUs (taskset, a batch
// engine's task, a container) starts no more threads than it can run.
#pragma once

#include <string>

// The CPUs of the process's affinity mask, bounded by a cgroup v2 CPU quota
// (cpu.max of its cgroup or any parent) where one is set; at least 1.
int usable_cpus();

// The tightest bound the cpu.max files of the cgroup at `path` (as in
// /proc/self/cgroup, from "/") and of its parents set, read from the cgroup
// v2 hierarchy mounted at `mount`; 0 for none.
int cgroup_quota_cpus(const std::string& mount, const std::string& path);

// The bound one cpu.max line sets ("QUOTA PERIOD", or "max PERIOD" for
// none): the quota in whole CPUs rounded up, at least 1; 0 when there is no
// bound or the line is not understood.
int cpu_max_bound(const char* line);
