// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/base/messages.h"
#include "host/module/velvane_settings.h"

namespace host {
namespace {

constexpr std::uint64_t mib = 1024 * 1024;

// Measured (peak resident size of --jobs 3 less that of --jobs 1, per
// added segment): about 280 bytes a pixel plus 10 MiB, 320 and 14 MiB with
// half-sample accuracy; the process besides about 20 bytes a pixel plus
// 30 MiB. Rounded up by about a tenth.
constexpr std::uint64_t segment_fixed = 16 * mib, segment_per_pixel = 300,
                        half_sample_per_pixel = 40, base_fixed = 32 * mib, base_per_pixel = 20;

std::optional<std::uint64_t> number_in(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

std::optional<std::uint64_t> mem_available() {
    std::ifstream in("/proc/meminfo");
    std::string key, unit;
    std::uint64_t value = 0;
    while (in >> key >> value >> unit)
        if (key == "MemAvailable:") return value * 1024;
    return std::nullopt;
}

std::string amount(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.0f MB", double(bytes) / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

}  // namespace

CgroupMounts cgroup_mounts(const std::string& mountinfo) {
    CgroupMounts m;
    std::ifstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
        std::istringstream fields(line);
        std::string skip, root, point, word;
        fields >> skip >> skip >> skip >> root >> point;
        while (fields >> word && word != "-") {
        }
        std::string type, source, super;
        fields >> type >> source >> super;
        if (type == "cgroup2" && m.v2.empty()) {
            m.v2 = point;
            m.v2_root = root;
        } else if (type == "cgroup" && m.v1_memory.empty() &&
                   ("," + super + ",").find(",memory,") != std::string::npos) {
            m.v1_memory = point;
            m.v1_root = root;
        }
    }
    return m;
}

std::optional<std::uint64_t> cgroup_room(const std::string& self, const CgroupMounts& mounts) {
    std::ifstream in(self);
    std::string line;
    std::optional<std::uint64_t> room;
    auto take = [&](const std::string& limit, const std::string& usage) {
        const std::optional<std::uint64_t> max = number_in(limit);
        if (!max || *max >= (std::uint64_t(1) << 60)) return;  // "max", or v1's no limit
        const std::uint64_t used = number_in(usage).value_or(0);
        const std::uint64_t left = *max > used ? *max - used : 0;
        room = room ? std::min(*room, left) : left;
    };
    // A group's limits and those of every group above it hold. The path is
    // the hierarchy's; a mount (in a container) may show it from deeper down.
    auto each_level = [&](const std::string& mount, const std::string& mount_root, std::string path,
                          const char* limit, const char* usage) {
        if (mount.empty()) return;
        // Outside what the mount shows, only its top can be read.
        if (mount_root != "/" && path.rfind(mount_root, 0) != 0) path.clear();
        if (mount_root != "/") path.erase(0, std::min(path.size(), mount_root.size()));
        if (path == "/") path.clear();
        for (;;) {
            take(mount + path + "/" + limit, mount + path + "/" + usage);
            const std::size_t slash = path.find_last_of('/');
            if (path.empty() || slash == std::string::npos) return;
            path.erase(slash);
        }
    };
    while (std::getline(in, line)) {
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (line.rfind("0::", 0) == 0)
            each_level(mounts.v2, mounts.v2_root, path, "memory.max", "memory.current");
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            each_level(mounts.v1_memory, mounts.v1_root, path, "memory.limit_in_bytes",
                       "memory.usage_in_bytes");
    }
    return room;
}

std::uint64_t segment_peak_bytes(int width, int height, const ScriptCall& settings) {
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    // Config's second argument: half-sample accuracy.
    const bool half_sample = is_velvane_config(settings) &&
                             settings.integers[velvane_settings::half_pixel] != 0;
    return segment_fixed + pixels * (segment_per_pixel + (half_sample ? half_sample_per_pixel : 0));
}

std::uint64_t process_base_bytes(int width, int height) {
    return base_fixed + std::uint64_t(width) * std::uint64_t(height) * base_per_pixel;
}

std::optional<std::uint64_t> usable_memory() {
    if (const char* test = std::getenv("VELVANE_TEST_MEMORY")) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(test, &end, 10);
        if (*test && !*end) return v;
    }
    std::optional<std::uint64_t> room = mem_available();
    if (const std::optional<std::uint64_t> group = cgroup_room(
            "/proc/self/cgroup", cgroup_mounts("/proc/self/mountinfo")))
        room = room ? std::min(*room, *group) : *group;
    return room;
}

int jobs_within_memory(int jobs, bool automatic, int width, int height,
                       const ScriptCall& settings) {
    const std::optional<std::uint64_t> usable = usable_memory();
    if (!usable || jobs <= 1) return jobs;
    const std::uint64_t each = segment_peak_bytes(width, height, settings);
    const std::uint64_t base = process_base_bytes(width, height);
    const std::uint64_t room = *usable > base ? *usable - base : 0;
    const int fitting = int(
        std::min<std::uint64_t>(std::uint64_t(jobs), std::max<std::uint64_t>(1, room / each)));
    if (fitting >= jobs) return jobs;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (automatic) {
        std::fprintf(notes(),
                     "velvane: note: --jobs auto runs %d segment%s, not %d: each needs about %s at "
                     "%s and the process may use %s\n",
                     fitting, fitting == 1 ? "" : "s", jobs, amount(each).c_str(), size.c_str(),
                     amount(*usable).c_str());
        return fitting;
    }
    std::fprintf(notes(),
                 "velvane: warning: --jobs %d needs about %s at %s (%s a segment) and the process "
                 "may use %s; %d would fit\n",
                 jobs, amount(base + each * std::uint64_t(jobs)).c_str(), size.c_str(),
                 amount(each).c_str(), amount(*usable).c_str(), fitting);
    return jobs;
}

}  // namespace host
