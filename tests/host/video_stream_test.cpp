// SPDX-License-Identifier: GPL-2.0-or-later
// Which video stream of a file with several is filtered: the one the ffmpeg
// tool itself takes (a default-flagged one, else the largest picture), or
// the one --video-stream names; the other is named as left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::ScratchDir;
using hosttest::velvane;

TEST(HostVideoStream, TheStreamFfmpegTakesOrTheOneAskedFor) {
    ScratchDir dir;
    // A small stream first, the large one second.
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=0.3 "
        "-f lavfi -i testsrc2=size=640x480:rate=10:duration=0.3 -map 0 -map 1 "
        "-c:v ffv1 ";
    const std::string plain = dir.file("plain.mkv"), flagged = dir.file("flagged.mkv");
    ASSERT_EQ(hosttest::shell(make + "-disposition:v 0 '" + plain + "'"), 0);
    ASSERT_EQ(
        hosttest::shell(make + "-disposition:v:0 default -disposition:v:1 0 '" + flagged + "'"), 0);
    struct Case {
        std::string input;
        std::vector<std::string> extra;
        int width;
    };
    const std::vector<Case> cases = {
        {plain, {}, 640},
        {flagged, {}, 160},  // as ffmpeg -i IN OUT takes them
        {plain, {"--video-stream", "0"}, 160},
        {flagged, {"--video-stream", "1"}, 640},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file("out.mkv");
        std::vector<std::string> args = {"run",   "--module", denoising_module, "-i",
                                         c.input, "--view",   "source",         "-y",
                                         "-o",    out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = velvane(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        host::VideoInfo info;
        ASSERT_EQ(hosttest::read_all(out, 0, 0, &info).size(), 3u);
        EXPECT_EQ(info.width, c.width) << c.input;
        const std::string other = c.width == 640 ? "160x120, --video-stream 0"
                                                 : "640x480, --video-stream 1";
        EXPECT_NE(r.err.find("does not keep video (ffv1, " + other + ")"), std::string::npos)
            << r.err;
        if (c.extra.empty()) {
            // The same stream as the ffmpeg tool's.
            const std::string png = dir.file("ffmpeg.png");
            ASSERT_EQ(hosttest::shell("ffmpeg -v error -y -i '" + c.input + "' -frames:v 1 '" +
                                      png + "'"),
                      0);
            host::VideoInfo ffmpeg_info;
            hosttest::read_all(png, 0, 0, &ffmpeg_info);
            EXPECT_EQ(ffmpeg_info.width, c.width) << c.input;
        }
    }
    const CliResult none = velvane({"run", "--module", denoising_module, "-i", plain,
                                    "--video-stream", "2", "-o", dir.file("none.mkv")});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_NE(none.err.find("has 2 video streams (0: 160x120 ffv1, 1: 640x480 ffv1); "
                            "--video-stream 2 is none of them"),
              std::string::npos)
        << none.err;
}

}  // namespace
