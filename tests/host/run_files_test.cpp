// SPDX-License-Identifier: GPL-2.0-or-later
// A run owns its temporary files: two runs onto one output never share one,
// a file of the user's is never taken for one, and what a killed run left
// is named and removed by the next run on that output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::ScratchDir;
using hosttest::velvane;

const std::string walkers = testclip::media_path("walkers.mkv");
const std::vector<std::string> none;

std::vector<std::string> run_args(const std::string& out, const char* frames,
                                  const std::vector<std::string>& extra = none) {
    std::vector<std::string> args = {"run",    "--module", denoising_module, "-i",   walkers,
                                     "--view", "source",   "--frames",       frames, "-o",
                                     out};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::size_t frames_of(const std::string& path) { return hosttest::read_all(path).size(); }

// Starts a run held (stopped) as it writes frame `at`; -1 when it did not
// get there.
pid_t held_run(const std::vector<std::string>& args, const std::string& err, int at) {
    const pid_t pid = hosttest::spawn_velvane(args, err, "STOP:" + std::to_string(at));
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return -1;
    return pid;
}

// Two runs onto one output, the second started and finished while the first
// is under way: the second's file stands, the first fails and says so, and
// only the run that wrote the file says it did. With -y the first replaces it.
TEST(HostRunFiles, TwoRunsOntoOneOutput) {
    for (const char* name : {"same.mkv", "same.mp4", "same.y4m"}) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(name) + (replace ? " -y" : ""));
            ScratchDir dir;
            const std::string out = dir.file(name), err = dir.file("err");
            const std::vector<std::string> y = {"-y"};
            const pid_t first = held_run(run_args(out, "8", replace ? y : none), err, 3);
            ASSERT_GT(first, 0);
            const CliResult second = velvane(run_args(out, "2"));
            EXPECT_EQ(second.exit_code, 0) << second.err;
            EXPECT_EQ(frames_of(out), 2u);
            kill(first, SIGCONT);
            const int code = hosttest::exit_status(first);
            const std::string text = hosttest::read_bytes(err);
            if (replace) {
                EXPECT_EQ(code, 0) << text;
                EXPECT_EQ(frames_of(out), 8u);
            } else {
                EXPECT_EQ(code, 1) << text;
                EXPECT_NE(text.find("velvane: cannot write " + out +
                                    ": the file appeared while this run wrote it and is kept; "
                                    "give -y to replace it\n"),
                          std::string::npos)
                    << text;
                EXPECT_EQ(text.find("written to"), std::string::npos) << text;
                EXPECT_EQ(frames_of(out), 2u);
            }
            EXPECT_EQ(hosttest::run_leftovers(dir.path()), none);
        }
    }
}

// A file of the user's named as a temporary file once was is not one: kept
// through a run that completes and one that is interrupted.
TEST(HostRunFiles, UsersPartFileIsNeverTouched) {
    ScratchDir dir;
    const std::string out = dir.file("out.mkv"), part = out + ".part", err = dir.file("err");
    hosttest::write_bytes(part, "mine");
    const CliResult r = velvane(run_args(out, "2"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const pid_t pid = hosttest::spawn_velvane(run_args(out, "8", {"-y"}), err, "INT:2");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(hosttest::exit_status(pid), 130) << hosttest::read_bytes(err);
    EXPECT_EQ(hosttest::read_bytes(part), "mine");
    EXPECT_EQ(hosttest::run_leftovers(dir.path()), none);
}

// A symbolic link given as the output is written through to its target, a
// dangling one too (nothing exists there, so no -y); the link stays a link.
TEST(HostRunFiles, SymbolicLinkOutputsAreWrittenThrough) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0700), 0);
    const std::string target = dir.file("real/t.mkv"), link = dir.file("link.mkv");
    hosttest::write_bytes(target, "old");
    ASSERT_EQ(symlink("real/t.mkv", link.c_str()), 0);
    const std::string dangling = dir.file("dangling.mkv"), missing = dir.file("real/new.mkv");
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);

    CliResult r = velvane(run_args(link, "2"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(link + " already exists; give -y to overwrite it"), std::string::npos)
        << r.err;
    EXPECT_EQ(hosttest::read_bytes(target), "old");
    r = velvane(run_args(link, "2", {"-y"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = velvane(run_args(dangling, "3"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& name : {link, dangling}) {
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
    EXPECT_EQ(frames_of(target), 2u);
    EXPECT_EQ(frames_of(missing), 3u);
    EXPECT_EQ(hosttest::run_leftovers(dir.file("real")), none);
}

// What a run killed outright (kill -9) leaves, one pass, --jobs' pieces or
// a picture sequence's frames: the next run on that output names it, and
// removes it with -y.
TEST(HostRunFiles, LeftoversOfAKilledRunAreNamedAndRemovedWithOverwrite) {
    for (const auto& [name, jobs] : {std::pair<const char*, const char*>{"out.mkv", "1"},
                                     {"out.mkv", "2"},
                                     {"f%d.png", "1"}}) {
        SCOPED_TRACE(std::string(name) + " --jobs " + jobs);
        ScratchDir dir;
        const std::string out = dir.file(name);
        const pid_t killed = held_run(run_args(out, "12", {"--jobs", jobs}), dir.file("err"), 2);
        ASSERT_GT(killed, 0);
        kill(killed, SIGKILL);
        EXPECT_EQ(hosttest::exit_status(killed), -1);
        const std::vector<std::string> left = hosttest::run_leftovers(dir.path());
        ASSERT_FALSE(left.empty());
        for (const std::string& file : left)
            EXPECT_NE(file.find(".velvane" + std::to_string(killed) + "-"), std::string::npos)
                << file;

        // Without -y each is named and kept; with it each is removed.
        const std::string of = "left by a run of " + out + " that no longer exists";
        for (const bool remove : {false, true}) {
            const std::vector<std::string> y = {"-y"};
            const CliResult r = velvane(run_args(out, "2", remove ? y : none));
            EXPECT_EQ(r.exit_code, 0) << r.err;
            for (const std::string& file : left) {
                const std::string note = remove ? "removed " + dir.file(file) + ", " + of
                                                : dir.file(file) + " is " + of +
                                                      "; give -y to remove it";
                EXPECT_NE(r.err.find("velvane: note: " + note + "\n"), std::string::npos) << r.err;
            }
            EXPECT_EQ(hosttest::run_leftovers(dir.path()), remove ? none : left);
        }
        EXPECT_EQ(frames_of(out), 2u);
    }
}

}  // namespace
