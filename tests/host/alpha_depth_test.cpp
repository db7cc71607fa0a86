// SPDX-License-Identifier: GPL-2.0-or-later
// Alpha passes beside the filter: each output frame carries the alpha of the
// input frame it shows, where the output holds alpha, and a note says when
// it does not. Input above 8 bits or with an HDR transfer is told of.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::ScratchDir;
using hosttest::velvane;

TEST(HostAlpha, EachOutputFrameCarriesTheAlphaOfTheInputFrameItShows) {
    ScratchDir dir;
    // Alpha that differs in every frame, so a frame's alpha beside another's
    // colour shows.
    const std::string input = dir.file("alpha.mkv");
    ASSERT_EQ(
        hosttest::shell("ffmpeg -v error -y -f lavfi -i \"testsrc=size=64x48:rate=10:duration=0.6,"
                        "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                        "a='mod(X*3+Y+N*40,256)'\" -c:v ffv1 -pix_fmt bgra '" +
                        input + "'"),
        0);
    const auto in = hosttest::read_all(input);
    ASSERT_EQ(in.size(), 6u);
    ASSERT_EQ(in[0].alpha.size(), in[0].pixels.size());
    ASSERT_NE(in[0].alpha, in[1].alpha);
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        int tolerance;  // -1: the output drops alpha, with a note
    };
    const std::vector<Case> cases = {
        {"lagging.mkv", {}, 0},  // the denoised view: one frame behind the filter's input
        {"source.mkv", {"--view", "source"}, 0},
        {"percall.mkv", {"--per-call"}, 0},
        {"gbrap.avi", {}, 0},
        {"prores4444.mov", {}, 1},  // 12-bit alpha in ProRes 4444
        {"jobs.mkv", {"--jobs", "2", "--warmup", "2"}, 0},
        {"dropped.mp4", {}, -1},
        {"dropped.y4m", {}, -1},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file(c.name);
        std::vector<std::string> args = {"run", "--module", denoising_module, "-i", input,
                                         "-o",  out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = velvane(args);
        ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        const std::string note = "note: " + out + " does not keep the input's alpha (dropped)";
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.tolerance < 0)
            << c.name << ": " << r.err;
        if (c.tolerance < 0) continue;
        const auto got = hosttest::read_all(out);
        ASSERT_EQ(got.size(), in.size()) << c.name;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].alpha.size(), in[k].alpha.size()) << c.name;
            int worst = 0;
            for (std::size_t i = 0; i < got[k].alpha.size(); ++i)
                worst = std::max(worst, std::abs(int(got[k].alpha[i]) - int(in[k].alpha[i])));
            EXPECT_LE(worst, c.tolerance) << c.name << " frame " << k;
        }
    }
}

TEST(HostDepth, InputAboveEightBitsOrHdrIsToldOf) {
    ScratchDir dir;
    struct Case {
        std::string name, ffmpeg_options, note;  // empty note: none
    };
    const std::vector<Case> cases = {
        {"ten.mkv", "-pix_fmt yuv420p10le",
         "note: the input has 10 bits per channel; the filter works at 8 bits per channel, so "
         "OUT holds 8-bit RGB values\n"},
        {"pq.mkv",
         "-pix_fmt yuv420p -color_trc smpte2084 -color_primaries bt2020 -colorspace bt2020nc",
         "note: the input has a PQ transfer; the filter works at 8 bits per channel, so OUT "
         "holds 8-bit RGB values, still tagged PQ\n"},
        {"hlg.mkv", "-pix_fmt yuv420p10le -color_trc arib-std-b67",
         "note: the input has 10 bits per channel; the filter works at 8 bits per channel, so "
         "OUT holds 8-bit RGB values, still tagged HLG\n"},
        {"eight.mkv", "-pix_fmt yuv420p", ""},
    };
    for (const Case& c : cases) {
        const std::string input = dir.file(c.name), out = dir.file("out.mkv");
        ASSERT_EQ(hosttest::shell(
                      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=0.3 "
                      "-c:v ffv1 " +
                      c.ffmpeg_options + " '" + input + "'"),
                  0);
        const CliResult r = velvane(
            {"run", "--module", denoising_module, "-i", input, "-y", "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string note = c.note;
        if (note.empty()) {
            EXPECT_EQ(r.err.find("8 bits per channel"), std::string::npos) << r.err;
            continue;
        }
        note.replace(note.find("OUT"), 3, out);
        EXPECT_NE(r.err.find(note), std::string::npos) << c.name << ": " << r.err;
    }
}

}  // namespace
