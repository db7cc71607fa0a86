// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/usable_cpus.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

int cpu_max_bound(const char* line) {
    long long quota = 0, period = 0;
    char tail = 0;
    if (std::sscanf(line, "%lld %lld %c", &quota, &period, &tail) != 2 || quota <= 0 || period <= 0)
        return 0;  // "max PERIOD" fails the first number
    const long long cpus = (quota + period - 1) / period;
    return cpus > 4096 ? 4096 : int(cpus);
}

namespace {

#if defined(__linux__)
int affinity_cpus() {
    // Masks wider than the default set hold machines of more than 1024 CPUs.
    for (int bits = CPU_SETSIZE; bits <= (1 << 16); bits *= 2) {
        cpu_set_t* set = CPU_ALLOC(bits);
        if (!set) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(bits);
        CPU_ZERO_S(size, set);
        const int rc = sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return count;
    }
    return 0;
}

// Where the cgroup v2 hierarchy is mounted: /sys/fs/cgroup, or
// /sys/fs/cgroup/unified beside the version 1 controllers; empty when none.
// root: the part of the hierarchy the mount shows (not "/" in a container).
std::string cgroup2_mount(std::string& root) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        if (line.find(" - cgroup2 ") == std::string::npos) continue;
        char mount_root[4096], point[4096];
        if (std::sscanf(line.c_str(), "%*s %*s %*s %4095s %4095s", mount_root, point) != 2)
            continue;
        root = mount_root;
        return point;
    }
    return {};
}

// The tightest quota of the process's cgroup and its parents, 0 for none.
// Only the unified hierarchy has cpu.max; its entry in /proc/self/cgroup
// is the one that starts "0::".
int quota_cpus() {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(cgroups, line))
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    if (path.empty() || path[0] != '/') return 0;
    std::string root;
    const std::string mount = cgroup2_mount(root);
    if (mount.empty()) return 0;
    // The cgroup path is the hierarchy's; the mount shows it from its root.
    if (root != "/") {
        if (path.rfind(root, 0) != 0) return cgroup_quota_cpus(mount, "/");
        path = path.size() == root.size() ? "/" : path.substr(root.size());
    }
    return cgroup_quota_cpus(mount, path);
}
#endif

}  // namespace

int cgroup_quota_cpus(const std::string& mount, const std::string& cgroup) {
    std::string path = cgroup.empty() ? "/" : cgroup;
    int bound = 0;
    for (;;) {
        std::ifstream max(mount + (path == "/" ? std::string() : path) + "/cpu.max");
        std::string text;
        if (max && std::getline(max, text)) {
            const int b = cpu_max_bound(text.c_str());
            if (b > 0 && (bound == 0 || b < bound)) bound = b;
        }
        if (path == "/") return bound;
        const std::size_t slash = path.find_last_of('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

int usable_cpus() {
    int cpus = 0;
#if defined(__linux__)
    cpus = affinity_cpus();
    const int quota = quota_cpus();
    if (quota > 0 && (cpus == 0 || quota < cpus)) cpus = quota;
#endif
    if (cpus <= 0) cpus = int(std::thread::hardware_concurrency());
    return cpus > 0 ? cpus : 1;
}
