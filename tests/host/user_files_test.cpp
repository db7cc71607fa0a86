// SPDX-License-Identifier: GPL-2.0-or-later
// What the user already has stays as it was: the filter's log and vector
// file are checked as outputs, side inputs must fit the video, picture
// sequences are compared by file, and an interrupt is told as one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::exists;
using hosttest::read_bytes;
using hosttest::ScratchDir;
using hosttest::velvane;

const std::string walkers = testclip::media_path("walkers.mkv");
const std::string tree = testclip::media_path("tree.mkv");

using hosttest::have_ffmpeg;

// A Config line with the log and the vector file as given.
std::string config(int write_log, const std::string& log, int use_vectors, const std::string& mvd,
                   int read_vectors) {
    return "Config(100, 1, 0, " + std::to_string(write_log) + ", \"" + log + "\", 0, 0, 0, " +
           std::to_string(use_vectors) + ", \"" + mvd + "\", " + std::to_string(read_vectors) +
           ", 100)";
}

CliResult run(const std::string& in, const std::string& out, const std::string& settings,
              std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"run",   "--module", denoising_module, "-i", in,
                                     "-o",    out,        "--frames",       "3",  "--config",
                                     settings};
    args.insert(args.end(), extra.begin(), extra.end());
    return velvane(args);
}

// Every way a log or a recording would write over what the user has is
// refused before anything is written, and every file stays as it was.
TEST(UserFiles, ModuleFilesAreCheckedAsOutputs) {
    ScratchDir dir;
    const std::string in = dir.file("in.mkv"), out = dir.file("out.mkv");
    ASSERT_EQ(hosttest::shell("cp '" + walkers + "' '" + in + "'"), 0);
    const std::string old_log = dir.file("old.txt"), old_mvd = dir.file("old.mvd");
    const std::string locked = dir.file("locked.txt"), shut = dir.file("shut");
    hosttest::write_bytes(old_log, "a log the user keeps");
    hosttest::write_bytes(old_mvd, "a recording the user keeps");
    hosttest::write_bytes(locked, "read-only");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(mkdir(shut.c_str(), 0555), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    const std::string d = dir.path();
    struct Case {
        std::string settings;
        bool overwrite;
        std::string message;
    };
    const std::vector<Case> cases = {
        {config(1, d + "/./in.mkv", 0, "v.mvd", 0), true,
         "statistics log " + d + "/./in.mkv is the input file"},
        {config(0, "x.txt", 1, d + "/folder/../in.mkv", 0), true,
         "motion-vector file " + d + "/folder/../in.mkv is the input file"},
        {config(1, d + "//out.mkv", 0, "v.mvd", 0), false,
         "statistics log " + d + "//out.mkv is the output file"},
        {config(1, old_log, 0, "v.mvd", 0), false,
         "statistics log " + old_log + " already exists; give -y"},
        {config(0, "x.txt", 1, old_mvd, 0), false,
         "motion-vector file " + old_mvd + " already exists; give -y"},
        {config(1, locked, 0, "v.mvd", 0), true, locked + " is read-only"},
        {config(1, dir.file("folder"), 0, "v.mvd", 0), true, "it is a folder"},
        {config(1, d + "/none/x.txt", 0, "v.mvd", 0), true, "there is no folder " + d + "/none"},
        {config(1, shut + "/x.txt", 0, "v.mvd", 0), true,
         "the folder " + shut + " is not writable"},
        {config(1, "", 0, "v.mvd", 0), true, "statistics log has no file name"},
        {config(1, dir.file("both"), 1, dir.file("./both"), 0), true, "are both"},
        {config(0, "x.txt", 1, old_mvd, 1), true, "is replayed and also the output"},
    };
    const std::string in_bytes = read_bytes(in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The replayed file would be the output itself.
        const std::string target = c.message.find("replayed") != std::string::npos ? old_mvd : out;
        const CliResult r = run(
            in, target, c.settings,
            c.overwrite ? std::vector<std::string>{"-y"} : std::vector<std::string>{});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(in), in_bytes);
        EXPECT_EQ(read_bytes(old_log), "a log the user keeps");
        EXPECT_EQ(read_bytes(old_mvd), "a recording the user keeps");
        EXPECT_EQ(read_bytes(locked), "read-only");
        EXPECT_EQ(hosttest::list_dir(d), (std::vector<std::string>{"folder", "in.mkv", "locked.txt",
                                                                   "old.mvd", "old.txt", "shut"}));
    }
    // With -y a log and a recording take the place of the user's older ones.
    const CliResult r = run(in, out, config(1, old_log, 1, old_mvd, 0), {"-y"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_bytes(old_log).rfind("All frames:", 0), 0u);
    EXPECT_EQ(read_bytes(old_mvd).size() % 36, 4u);
}

// A recording is replayed only on frames of the size it holds, and one
// shorter than the run is told of; replaying it is reading it, so no -y is
// asked and it stays as it is. "read vectors" without the vector file on is
// told, since it does nothing.
TEST(UserFiles, ReplayedRecordingMustFitTheFrames) {
    ScratchDir dir;
    const std::string mvd = dir.file("r.mvd");
    ASSERT_EQ(run(walkers, dir.file("rec.mkv"), config(0, "x.txt", 1, mvd, 0)).exit_code, 0);
    const std::string recording = read_bytes(mvd);
    ASSERT_GT(recording.size(), 4u);

    const CliResult other = run(tree, dir.file("other.mkv"), config(0, "x.txt", 1, mvd, 1));
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_NE(other.err.find("motion-vector file " + mvd +
                             " does not hold a recording of the input's 320x240 frames"),
              std::string::npos)
        << other.err;
    EXPECT_FALSE(exists(dir.file("other.mkv")));

    const CliResult same = run(walkers, dir.file("same.mkv"), config(0, "x.txt", 1, mvd, 1));
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.err.find("warning"), std::string::npos) << same.err;
    EXPECT_EQ(read_bytes(mvd), recording);

    // Four run calls recorded, nine asked for: told before the run, which
    // then stops where the recording ends.
    const CliResult longer = velvane({"run", "--module", denoising_module, "-i", walkers, "-o",
                                      dir.file("longer.mkv"), "--frames", "8", "--config",
                                      config(0, "x.txt", 1, mvd, 1)});
    EXPECT_EQ(longer.exit_code, 1);
    EXPECT_NE(longer.err.find("warning: the run makes 9 run calls, but " + mvd +
                              " holds 4 recorded run calls at 384x288; the filter will stop where "
                              "the recording ends\n"),
              std::string::npos)
        << longer.err;
    EXPECT_EQ(read_bytes(mvd), recording);

    const CliResult off = run(walkers, dir.file("off.mkv"), config(0, "x.txt", 0, mvd, 1));
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_NE(off.err.find("warning: --config: read vectors is on but use vector file is off"),
              std::string::npos)
        << off.err;
}

// An output pattern that names the input's frames under another spelling
// is refused, -y or not, and the input frames stay; another folder's is not.
TEST(UserFiles, PictureOutputIsComparedWithTheInputByFile) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("shots").c_str(), 0700), 0);
    const std::string frames = dir.file("shots/x%d.png");
    ASSERT_EQ(velvane({"run", "--module", denoising_module, "-i", walkers, "--frames", "12",
                       "--view", "source", "--quiet", "-o", frames})
                  .exit_code,
              0);
    const std::string first = read_bytes(dir.file("shots/x0.png")),
                      tenth = read_bytes(dir.file("shots/x10.png"));
    ASSERT_FALSE(first.empty());
    for (const std::string& out :
         {dir.file("shots/./x%d.png"), dir.file("shots/x%01d.png"),
          dir.path() + "//shots/../shots/x%d.png", dir.file("shots/x%02d.png")}) {
        SCOPED_TRACE(out);
        const CliResult r = velvane(
            {"run", "--module", denoising_module, "-i", frames, "-o", out, "-y", "--quiet"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("names frames of the input"), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(dir.file("shots/x0.png")), first);
        EXPECT_EQ(read_bytes(dir.file("shots/x10.png")), tenth);
        EXPECT_EQ(hosttest::list_dir(dir.file("shots")).size(), 12u);
        const CliResult noisy = velvane({"noise", "-i", frames, "-o", out, "-y"});
        EXPECT_EQ(noisy.exit_code, 1);
        EXPECT_NE(noisy.err.find("is the input file"), std::string::npos) << noisy.err;
        EXPECT_EQ(read_bytes(dir.file("shots/x10.png")), tenth);
    }
    const CliResult elsewhere = velvane({"run", "--module", denoising_module, "-i", frames, "-o",
                                         dir.file("y%d.png"), "--quiet", "--view", "source"});
    EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.err;
    EXPECT_EQ(read_bytes(dir.file("y10.png")), tenth);
}

// join takes its audio from the input the segments were made from: a file
// of another length is refused, with no output.
TEST(UserFiles, JoinRefusesAudioOfAnotherLength) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const std::string in = dir.file("in.mkv"), other = dir.file("other.mka");
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -i '" + walkers + "' -f lavfi -i sine=d=2 -t 2 " +
                              "-c:v ffv1 -c:a flac '" + in + "' && ffmpeg -v error -f lavfi -i " +
                              "sine=d=24 -c:a flac '" + other + "'"),
              0);
    std::vector<std::string> join = {"join", "-o", dir.file("joined.mkv")};
    for (const char* k : {"1", "2"}) {
        const std::string seg = dir.file(std::string("seg") + k + ".mkv");
        ASSERT_EQ(velvane({"run", "--module", tessfold_module, "-i", in, "-o", seg, "--quiet",
                           "--segment", std::string(k) + "/2"})
                      .exit_code,
                  0);
        join.push_back(seg);
    }
    join.push_back("--audio-from");
    for (const std::string& audio : {other, walkers}) {  // 24 s, and 6 s of video only
        SCOPED_TRACE(audio);
        std::vector<std::string> args = join;
        args.push_back(audio);
        const CliResult r = velvane(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("the segments' video 2.00 s: it is not the input they were made from"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(exists(dir.file("joined.mkv")));
        EXPECT_EQ(hosttest::run_leftovers(dir.path()), std::vector<std::string>{});
    }
    join.push_back(in);
    const CliResult r = velvane(join);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(hosttest::read_all(dir.file("joined.mkv")).size(), 20u);
}

// --jobs auto runs no more segments than the memory holds, and says so; an
// explicit count is kept, with a warning. The memory the process may use is
// set for the test: at 384x288 one segment fits in 110 MB, two do not.
TEST(UserFiles, JobsStayWithinTheMemory) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "auto is one job here";
    ScratchDir dir;
    ASSERT_EQ(setenv("VELVANE_TEST_MEMORY", "110000000", 1), 0);
    const CliResult automatic = velvane({"run", "--module", tessfold_module, "-i", walkers, "-o",
                                         dir.file("auto.mkv"), "--jobs", "auto"});
    const CliResult three = velvane({"run", "--module", tessfold_module, "-i", walkers, "-o",
                                     dir.file("three.mkv"), "--jobs", "3"});
    unsetenv("VELVANE_TEST_MEMORY");
    EXPECT_EQ(automatic.exit_code, 0) << automatic.err;
    EXPECT_NE(automatic.err.find("velvane: note: --jobs auto runs 1 segment, not "),
              std::string::npos)
        << automatic.err;
    EXPECT_NE(automatic.err.find("written to " + dir.file("auto.mkv")), std::string::npos)
        << automatic.err;
    EXPECT_EQ(automatic.err.find("in 1 segments"), std::string::npos) << automatic.err;
    EXPECT_EQ(three.exit_code, 0) << three.err;
    EXPECT_NE(three.err.find("velvane: warning: --jobs 3 needs about 186 MB at 384x288 (50 MB a "
                             "segment) and the process may use 110 MB; 1 would fit"),
              std::string::npos)
        << three.err;
    EXPECT_NE(three.err.find("in 3 segments written to"), std::string::npos) << three.err;
    const auto one = hosttest::read_all(dir.file("auto.mkv"));
    ASSERT_EQ(one.size(), 60u);
    const auto split = hosttest::read_all(dir.file("three.mkv"));
    ASSERT_EQ(split.size(), one.size());
    for (std::size_t k = 0; k < one.size(); ++k) EXPECT_EQ(split[k].pixels, one[k].pixels) << k;
}

// Starts velvane as a process group of its own, with the signal already
// pending and held back, as the host itself holds it while it opens the
// module and the input: the interrupt arrives before the first frame, on
// every machine. Or, with `hook`, with VELVANE_TEST_INTERRUPT set instead.
int run_interrupted(int signal, const std::vector<std::string>& arguments, const std::string& err,
                    const std::string& hook = "") {
    std::vector<std::string> args = arguments;
    args.insert(args.begin(), velvane_host);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (hook.empty()) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGTERM);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            kill(getpid(), signal);
        } else {
            setenv("VELVANE_TEST_INTERRUPT", hook.c_str(), 1);
        }
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        execv(velvane_host, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostFiles, InterruptBeforeTheFirstFrameIsAnInterrupt) {
    for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}})
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "3"}}) {
            ScratchDir dir;
            const std::string out = dir.file("out.mkv"), err = dir.file("err");
            std::vector<std::string> args = {"run", "--module", denoising_module, "-i", walkers,
                                             "-o",  out};
            args.insert(args.end(), extra.begin(), extra.end());
            SCOPED_TRACE(std::to_string(signal) + " " + std::to_string(extra.size()));
            EXPECT_EQ(run_interrupted(signal, args, err), code);
            const std::string text = read_bytes(err);
            EXPECT_NE(text.find("velvane: interrupted before any frame was finished; " + out +
                                " is not written\n"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("holds no video frames"), std::string::npos) << text;
            EXPECT_EQ(hosttest::list_dir(dir.path()), std::vector<std::string>{"err"});
        }
}

// Ctrl-C as the last frame is written, while the output is being completed:
// the output is whole, and the run still ends as interrupted, not as done.
TEST(HostFiles, InterruptAfterTheLastFrameIsAnInterrupt) {
    ScratchDir dir;
    const std::string out = dir.file("out.mkv"), err = dir.file("err");
    EXPECT_EQ(
        run_interrupted(SIGINT, {"run", "--module", denoising_module, "-i", walkers, "-o", out},
                        err, "INT:59"),
        130);
    const std::string text = read_bytes(err);
    EXPECT_NE(text.find("velvane: interrupted; " + out + " holds the 60 frames finished\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("written to"), std::string::npos) << text;
    EXPECT_EQ(hosttest::read_all(out).size(), 60u);
}

}  // namespace
