// SPDX-License-Identifier: GPL-2.0-or-later
// Inputs beyond single files of our own kinds: picture sequences, every
// .y4m through FFmpeg when our reader does not convert it, and pipes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::read_all;
using hosttest::ScratchDir;
using hosttest::velvane;

const std::string walkers = testclip::media_path("walkers.mkv");

CliResult run(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"run",    "--module",  denoising_module, "--view",
                                     "source", "-loglevel", "warning"};
    args.insert(args.end(), extra.begin(), extra.end());
    return velvane(args);
}

TEST(HostInputs, PictureSequencesAreReadBack) {
    ScratchDir dir;
    const std::string pattern = dir.file("f%03d.png");
    ASSERT_EQ(run({"-i", walkers, "--frames", "5", "-o", pattern}).exit_code, 0);
    const auto in = read_all(walkers);
    struct Case {
        std::vector<std::string> fps;
        int rate_num, rate_den;
    };
    for (const Case& c :
         {Case{{"--fps", "10"}, 10, 1}, Case{{}, 25, 1}, Case{{"--fps=30000/1001"}, 30000, 1001}}) {
        std::vector<std::string> args = {"-i", pattern, "-y", "-o", dir.file("back.mkv")};
        args.insert(args.end(), c.fps.begin(), c.fps.end());
        const CliResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        host::VideoInfo info;
        const auto back = read_all(dir.file("back.mkv"), 0, 0, &info);
        ASSERT_EQ(back.size(), 5u);
        for (std::size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k].pixels, in[k].pixels) << k;
        EXPECT_EQ(double(info.rate_num) / info.rate_den, double(c.rate_num) / c.rate_den);
    }
    // A sequence that does not start at 0 starts where its files do.
    ASSERT_EQ(std::rename(dir.file("f000.png").c_str(), dir.file("skip.png").c_str()), 0);
    CliResult r = run({"-i", pattern, "-o", dir.file("four.mkv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto four = read_all(dir.file("four.mkv"));
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].pixels, in[1].pixels);
    r = run({"-i", dir.file("none%03d.png"), "-o", dir.file("none.mkv")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("none%03d.png: no file of the sequence exists"), std::string::npos)
        << r.err;
    r = run({"-i", walkers, "--frames", "1", "--fps", "12", "-o", dir.file("w.mkv")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: --fps does nothing: " + walkers + " has its own frame rate"),
              std::string::npos)
        << r.err;
}

// 4:2:2, mono and 10-bit YUV4MPEG2 decode as FFmpeg decodes the same
// samples in FFV1.
TEST(HostInputs, EveryY4mIsRead) {
    if (!hosttest::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    for (const char* format : {"yuv422p", "gray", "yuv420p10le"}) {
        const std::string y4m = dir.file(std::string(format) + ".y4m");
        const std::string mkv = dir.file(std::string(format) + ".mkv");
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 "
            "-frames:v 3 -pix_fmt " +
            std::string(format) + " -strict -1 ";
        ASSERT_EQ(hosttest::shell(make + "'" + y4m + "'"), 0) << format;
        ASSERT_EQ(hosttest::shell(make + "-c:v ffv1 '" + mkv + "'"), 0) << format;
        for (const std::string& in : {y4m, mkv}) {
            const CliResult r = run({"-i", in, "-o", in + ".out.mkv"});
            ASSERT_EQ(r.exit_code, 0) << format << ": " << r.err;
        }
        const auto a = read_all(y4m + ".out.mkv"), b = read_all(mkv + ".out.mkv");
        ASSERT_EQ(a.size(), 3u) << format;
        ASSERT_EQ(b.size(), 3u) << format;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(a[k].pixels, b[k].pixels) << format << " " << k;
    }
}

// `-` is standard input and output: .y4m, or .rgb with --size.
TEST(HostInputs, PipesCarryY4mAndRgb) {
    ScratchDir dir;
    ASSERT_EQ(run({"-i", walkers, "--frames", "3", "-o", dir.file("ref.y4m")}).exit_code, 0);
    ASSERT_EQ(run({"-i", walkers, "--frames", "3", "-o", dir.file("ref.rgb")}).exit_code, 0);
    const std::string host = std::string("'") + velvane_host + "' run --module '" +
                             denoising_module + "' --view source --quiet ";
    struct Case {
        const char* reference;
        const char* size;  // for the .rgb pipe
    };
    // Two passes through pipes write what two passes through files write.
    for (const Case& c : {Case{"ref.y4m", ""}, Case{"ref.rgb", "--size 384x288 "}}) {
        const std::string ref = dir.file(c.reference), out = dir.file("piped");
        const std::string once = dir.file("once") + ref.substr(ref.size() - 4);
        const std::string twice = dir.file("twice") + ref.substr(ref.size() - 4);
        ASSERT_EQ(hosttest::shell(host + c.size + "-y -i '" + ref + "' -o '" + once + "'"), 0);
        ASSERT_EQ(hosttest::shell(host + c.size + "-y -i '" + once + "' -o '" + twice + "'"), 0);
        const std::string command = "cat '" + ref + "' | " + host + c.size + "-i - -o - | " + host +
                                    c.size + "-i - -o - > '" + out + "'";
        ASSERT_EQ(hosttest::shell(command), 0) << command;
        EXPECT_TRUE(hosttest::read_bytes(out) == hosttest::read_bytes(twice)) << c.reference;
        EXPECT_GT(hosttest::read_bytes(out).size(), 3u * 384 * 288);
    }
    // From a pipe into a file.
    ASSERT_EQ(hosttest::shell("cat '" + dir.file("ref.y4m") + "' | " + host + "-i - -o '" +
                              dir.file("from_pipe.mkv") + "'"),
              0);
    const auto piped = read_all(dir.file("from_pipe.mkv"));
    const auto ref = read_all(dir.file("ref.y4m"));
    ASSERT_EQ(piped.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(piped[k].pixels, ref[k].pixels);
}

}  // namespace
