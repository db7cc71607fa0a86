// SPDX-License-Identifier: GPL-2.0-or-later
// Encoders and containers beside the defaults: lossless choices give back the
// filter's frames exactly, lossy ones decode with FFmpeg near them and carry
// the input's matrix, and a pairing the container cannot hold is refused
// before anything is written.
#include <gtest/gtest.h>

#include <cstdlib>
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

bool has_encoder(const std::string& name) {
    return hosttest::shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -qw " + name) == 0;
}

CliResult run_to(const std::string& out, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "run", "--module", denoising_module, "-i", walkers, "--frames", "4", "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return velvane(args);
}

// One field of ffprobe's view of the video stream, as "name=value" lines.
std::string probe(const ScratchDir& dir, const std::string& file, const std::string& fields) {
    const std::string text = dir.file("probe.txt");
    hosttest::shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=" +
                    fields + " -of default=nw=1 '" + file + "' > '" + text + "'");
    return hosttest::read_bytes(text);
}

TEST(HostEncoders, LosslessChoicesGiveTheFiltersFramesExactly) {
    ScratchDir dir;
    const std::string reference = dir.file("ref.mkv");
    ASSERT_EQ(run_to(reference, {}).exit_code, 0);
    const auto want = hosttest::read_all(reference);
    ASSERT_EQ(want.size(), 4u);
    struct Case {
        std::string name, encoder;  // the output and the codec it should hold
        std::vector<std::string> extra;
    };
    const std::vector<Case> cases = {
        {"default.avi", "utvideo", {}},
        {"ffv1.avi", "ffv1", {"-c:v", "ffv1"}},
        {"huffyuv.avi", "huffyuv", {"--codec", "huffyuv"}},
        {"x264rgb.mkv",
         "h264",
         {"-c:v", "libx264rgb", "--codec-opt", "qp=0", "--codec-opt", "preset=ultrafast"}},
    };
    for (const Case& c : cases) {
        if (c.encoder == "h264" && !has_encoder("libx264rgb")) continue;
        const std::string out = dir.file(c.name);
        const CliResult r = run_to(out, c.extra);
        ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        EXPECT_NE(probe(dir, out, "codec_name").find("codec_name=" + c.encoder), std::string::npos)
            << c.name;
        const auto got = hosttest::read_all(out);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i].pixels == want[i].pixels) << c.name << " frame " << i;
    }
}

// The default .mkv is the FFV1 the README gives FFmpeg's line for: its
// stream header (level, slice count, slice CRCs) is the one FFmpeg writes
// with those options, and every frame is a key frame.
TEST(HostEncoders, MkvCarriesTheFfv1SettingsItIsComparedWith) {
    ScratchDir dir;
    const std::string ours = dir.file("ours.mkv"), theirs = dir.file("theirs.mkv");
    ASSERT_EQ(run_to(ours, {}).exit_code, 0);
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -nostdin -i '" + walkers +
                              "' -frames:v 4 -pix_fmt bgr0 -c:v ffv1 -level 3 -g 1 -slicecrc 1 "
                              "-slices 16 '" +
                              theirs + "'"),
              0);
    const std::string header = probe(dir, ours, "extradata -show_data");
    EXPECT_NE(header.find("extradata="), std::string::npos) << header;
    EXPECT_EQ(header, probe(dir, theirs, "extradata -show_data"));
    const std::string flags = dir.file("flags.txt");
    hosttest::shell(
        "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + ours +
        "' > '" + flags + "'");
    EXPECT_EQ(hosttest::read_bytes(flags), "K_\nK_\nK_\nK_\n");
}

// The lossy defaults: each decodes with FFmpeg to every frame, near the
// lossless one, in YUV tagged with the input's matrix (walkers: untagged SD,
// taken as BT.601).
TEST(HostEncoders, LossyDefaultsDecodeWithFfmpegNearTheLosslessFrames) {
    ScratchDir dir;
    const std::string reference = dir.file("ref.mkv");
    ASSERT_EQ(run_to(reference, {}).exit_code, 0);
    const auto want = hosttest::read_all(reference);
    struct Case {
        std::string name, encoder, pixel_format;
    };
    for (const Case& c :
         {Case{"out.mov", "prores_ks", "yuv422p10le"}, Case{"out.webm", "libvpx-vp9", "yuv420p"},
          Case{"out.mp4", "libx264", "yuv420p"}}) {
        if (!has_encoder(c.encoder)) continue;
        const std::string out = dir.file(c.name);
        const CliResult r = run_to(out, {});
        ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(hosttest::shell("ffmpeg -v error -xerror -i '" + out + "' -f null - 2>/dev/null"),
                  0)
            << c.name;
        const std::string p = probe(dir, out, "pix_fmt,color_space,nb_read_frames");
        EXPECT_NE(p.find("pix_fmt=" + c.pixel_format), std::string::npos) << c.name << "\n" << p;
        EXPECT_NE(p.find("color_space=smpte170m"), std::string::npos) << c.name << "\n" << p;
        EXPECT_NE(p.find("nb_read_frames=4"), std::string::npos) << c.name << "\n" << p;
        const auto got = hosttest::read_all(out);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        // Mean difference per channel: a wrong matrix or range moves it by far more.
        double sum = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            for (std::size_t k = 0; k < got[i].pixels.size(); ++k)
                for (int shift : {16, 8, 0}) {
                    sum += std::abs(int((got[i].pixels[k] >> shift) & 255) -
                                    int((want[i].pixels[k] >> shift) & 255));
                    ++count;
                }
        EXPECT_LT(sum / double(count), 2.5) << c.name;
    }
}

TEST(HostEncoders, PairingsTheOutputCannotTakeAreRefusedBeforeAnyOutput) {
    ScratchDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a.webm", {"-c:v", "ffv1"}, "WebM cannot hold ffv1; it holds libvpx-vp9"},
        {"b.avi", {"--codec", "prores_ks"}, "cannot hold prores_ks; it holds ffv1, utvideo"},
        {"c.mkv", {"-c:v", "no_such_encoder"}, "this FFmpeg has no video encoder 'no_such_encoder'"},
        {"d.mkv",
         {"--codec-opt", "no_such_option=1"},
         "the ffv1 encoder has no option 'no_such_option'"},
        {"e.mov", {"--pix-fmt", "yuv420p"}, "prores_ks does not take yuv420p; it takes yuv422p10le"},
        {"f.mkv", {"--codec-opt", "=1"}, "--codec-opt takes KEY=VALUE"},
        {"g.avi", {"--jobs", "2"}, "--jobs and --segment do not go with .avi output"},
    };
    for (const Case& c : cases) {
        const CliResult r = run_to(dir.file(c.name), c.extra);
        EXPECT_EQ(r.exit_code, 2) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("frames in"), std::string::npos) << r.err;
        EXPECT_TRUE(hosttest::list_dir(dir.path()).empty()) << c.name;
    }
}

}  // namespace
