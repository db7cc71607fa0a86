// SPDX-License-Identifier: GPL-2.0-or-later
// The CPUs a process may use, and the cgroup quota that bounds them.
#include "common/usable_cpus.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <string>
#include <thread>

#include "common/workers.h"
#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

TEST(UsableCpus, CpuMaxLines) {
    struct Case {
        const char* line;
        int bound;
    };
    const Case cases[] = {
        {"max 100000", 0},
        {"200000 100000", 2},
        {"150000 100000", 2},
        {"50000 100000", 1},
        {"1 100000", 1},
        {"100000 100000\n", 1},
        {"", 0},
        {"0 100000", 0},
        {"200000", 0},
        {"200000 0", 0},
        {"-1 100000", 0},
        {"200000 100000 x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cpu_max_bound(c.line), c.bound) << '"' << c.line << '"';
}

// The tightest cpu.max of the cgroup and its parents bounds the count; a
// missing file or "max" sets none.
TEST(UsableCpus, TightestQuotaOfTheCgroupAndItsParents) {
    hosttest::ScratchDir dir;
    const std::string root = dir.path();
    ASSERT_EQ(hosttest::shell("mkdir -p '" + root + "/a/b/c' '" + root +
                              "/d' && "
                              "echo 'max 100000' >'" +
                              root +
                              "/cpu.max' && "
                              "echo '400000 100000' >'" +
                              root +
                              "/a/cpu.max' && "
                              "echo 'max 100000' >'" +
                              root +
                              "/a/b/cpu.max' && "
                              "echo '150000 100000' >'" +
                              root + "/d/cpu.max'"),
              0);
    struct Case {
        const char* cgroup;
        int bound;
    };
    const Case cases[] = {
        {"/", 0}, {"/a", 4}, {"/a/b", 4}, {"/a/b/c", 4}, {"/d", 2}, {"/missing/x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cgroup_quota_cpus(root, c.cgroup), c.bound) << c.cgroup;
    hosttest::write_bytes(root + "/a/b/c/cpu.max", "100000 100000\n");
    EXPECT_EQ(cgroup_quota_cpus(root, "/a/b/c"), 1);
}

#if defined(__linux__)
// The count follows the affinity mask as it changes; the filter's default
// follows it, up to its cap.
TEST(UsableCpus, FollowTheAffinityMask) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &saved)) first = c;
    ASSERT_GE(first, 0);
    // A thread of its own, so the test's other threads keep their mask.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(usable_cpus(), 1);
        EXPECT_EQ(default_threads(720, 576, 0, 0), 1);
    }).join();
    EXPECT_LE(usable_cpus(), CPU_COUNT(&saved));
}

// Each module chooses its own default count, bounded by the CPUs it may use
// (taskset -c 0-1: two), and `--timing` says how many threads it runs.
TEST(UsableCpus, EachModuleChoosesItsThreadsWithinTheCpus) {
    if (hosttest::shell("command -v taskset >/dev/null") != 0) GTEST_SKIP() << "no taskset";
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    if (!CPU_ISSET(0, &mask) || !CPU_ISSET(1, &mask)) GTEST_SKIP() << "CPUs 0 and 1 not ours";
    const int cpus = usable_cpus();
    const struct {
        const char* module;
        const char* prefix;
        const char* options;
        int threads;
    } cases[] = {
        // The exhaustive search keeps every CPU busy.
        {tessfold_module, "taskset -c 0-1", "", 2},
        {tessfold_module, "", "", cpus},
        // The predictive one takes a thread per 110,000 pixels: 384x288, two.
        {denoising_module, "", "", std::min(cpus, 2)},
        {denoising_module, "", "--threads 3", 3},
    };
    for (const auto& c : cases) {
        hosttest::ScratchDir dir;
        const std::string err = dir.file("err");
        ASSERT_EQ(
            hosttest::shell("env -u VELVANE_THREADS " + std::string(c.prefix) + " '" +
                            std::string(velvane_host) + "' run --module '" + c.module + "' -i '" +
                            testclip::media_path("walkers.mkv") + "' -o '" + dir.file("o.mkv") +
                            "' --frames 3 --timing " + c.options + " 2>'" + err + "'"),
            0);
        const std::string text = hosttest::read_bytes(err);
        EXPECT_NE(text.find("filter threads " + std::to_string(c.threads) + "\n"), std::string::npos)
            << c.module << " " << c.prefix << " " << c.options << "\n"
            << text;
    }
}
#endif

}  // namespace
