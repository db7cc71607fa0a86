// SPDX-License-Identifier: GPL-2.0-or-later
// --quiet, -v and -loglevel: what velvane says beside its errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_support.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::ScratchDir;
using hosttest::velvane;

// An input with no colour tag and an audio stream that a .y4m output drops:
// both are noted on a plain run, and a quiet one says nothing at all, in
// one pass and in segments alike. Errors still come through.
TEST(Messages, QuietSaysNothingButErrors) {
    if (!hosttest::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const std::string in = dir.file("in.mkv");
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                              "sine=sample_rate=8000 -t 2 -pix_fmt yuv420p -c:v ffv1 -c:a flac '" +
                              in + "'"),
              0);
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"run", "--module", tessfold_module, "-i", in, "-y"};
        args.insert(args.end(), extra.begin(), extra.end());
        return velvane(args);
    };
    const std::string out = dir.file("out.y4m");
    const CliResult plain = run({"-o", out});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.err.find("has no colour matrix tag"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("does not keep audio"), std::string::npos) << plain.err;

    struct Case {
        std::vector<std::string> args;
        bool silent;
    };
    const std::vector<Case> cases = {
        {{"-o", out, "--quiet"}, true},
        {{"-o", out, "--quiet", "--jobs", "2"}, true},
        {{"-o", dir.file("seg.mkv"), "--quiet", "--segment", "2/2"}, true},
        {{"-o", out, "-loglevel", "error"}, true},
        {{"-o", out, "--quiet", "-v"}, false},  // the last one given counts
        {{"-o", out, "-loglevel", "info"}, false},
        {{"-o", out, "-loglevel", "24"}, false},
    };
    for (const Case& c : cases) {
        const CliResult r = run(c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        if (c.silent) {
            EXPECT_EQ(r.err, "") << c.args.back();
        } else {
            EXPECT_NE(r.err.find("has no colour matrix tag"), std::string::npos) << r.err;
        }
        // warning keeps the notes and drops the summary line
        if (c.args.back() == "24") {
            EXPECT_EQ(r.err.find(" written to "), std::string::npos) << r.err;
        }
    }
    const CliResult verbose = run({"-o", dir.file("v.mkv"), "-v", "--segment", "1/2"});
    ASSERT_EQ(verbose.exit_code, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("the mark of"), std::string::npos) << verbose.err;

    const CliResult error = run(
        {"-o", dir.file("x.mkv"), "--quiet", "--segment", "9/9", "--frames", "3"});
    EXPECT_EQ(error.exit_code, 1);
    EXPECT_NE(error.err.find("segment 9 of 9 is empty"), std::string::npos) << error.err;
    const CliResult bad = run({"-o", out, "-loglevel", "loud"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("-loglevel takes"), std::string::npos) << bad.err;
}

}  // namespace
