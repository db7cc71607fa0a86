// SPDX-License-Identifier: GPL-2.0-or-later
// Output names: existing files are kept unless -y, and which names are
// picture sequences.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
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

CliResult run(const std::vector<std::string>& extra, const char* frames = "3") {
    std::vector<std::string> args = {"run",    "--module", denoising_module, "-i",  walkers,
                                     "--view", "source",   "--frames",       frames};
    args.insert(args.end(), extra.begin(), extra.end());
    return velvane(args);
}

// Takes each output through three runs of one command: refused while the file exists, refused with
// -y while it is read-only, and accepted with -y once it is writable again.
TEST(HostOutputs, ExistingFilesAreKeptUnlessOverwriteIsGiven) {
    ScratchDir dir;
    const std::string old = "an older file";
    struct Case {
        std::vector<std::string> command;  // without -y
        // The path that gets the old contents. It need not be the -o file: in the last case it is
        // the snapshot, while the -o file does not exist yet, so the refusal can only come from
        // the snapshot.
        std::string output;
    };
    const std::string mkv = dir.file("out.mkv"), noisy = dir.file("noisy.y4m");
    const std::string snap = dir.file("snap.png"), fresh = dir.file("fresh.mkv");
    const std::vector<Case> cases = {
        {{"run", "--module", denoising_module, "-i", walkers, "--frames", "2", "-o", mkv}, mkv},
        {{"noise", "-i", walkers, "--frames", "2", "-o", noisy}, noisy},
        {{"run", "--module", denoising_module, "-i", walkers, "--frames", "2", "-o", fresh,
          "--snapshot", "1", "--snapshot-out", snap},
         snap},
    };
    for (const Case& c : cases) {
        hosttest::write_bytes(c.output, old);
        CliResult r = velvane(c.command);
        EXPECT_EQ(r.exit_code, 1) << c.output;
        EXPECT_NE(r.err.find(c.output + " already exists; give -y to overwrite it"),
                  std::string::npos)
            << r.err;
        // A plain comparison inside EXPECT_TRUE keeps a failure from printing the files' raw
        // bytes.
        EXPECT_TRUE(hosttest::read_bytes(c.output) == old) << c.output;
        // Read-only: not even with -y.
        chmod(c.output.c_str(), 0444);
        auto with_y = c.command;
        with_y.push_back("-y");
        r = velvane(with_y);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.output + " is read-only"), std::string::npos) << r.err;
        EXPECT_TRUE(hosttest::read_bytes(c.output) == old) << c.output;
        // The next run repeats with_y unchanged, so without this it would be refused as read-only
        // again.
        chmod(c.output.c_str(), 0644);
        r = velvane(with_y);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(hosttest::read_bytes(c.output) != old) << c.output;
        // Only the snapshot case writes fresh.mkv; for the others there is nothing to remove and
        // the result is ignored.
        std::remove(fresh.c_str());
    }
}

TEST(HostOutputs, PatternOverAnOlderLongerRun) {
    ScratchDir dir;
    const std::string pattern = dir.file("f%03d.png");
    // The later counts rest on these five files, f000.png to f004.png, so a failure here ends the
    // test.
    ASSERT_EQ(run({"-o", pattern}, "5").exit_code, 0);
    // One digit where %03d writes at least three, so this file must not raise the count of 5 in
    // the message below.
    hosttest::write_bytes(dir.file("f7.png"), "not of this pattern");
    CliResult r = run({"-o", pattern}, "2");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("5 frames of " + pattern + " already exist (" + dir.file("f000.png") +
                         " ... " + dir.file("f004.png") + "); give -y to overwrite them"),
              std::string::npos)
        << r.err;
    // Two frames replace f000.png and f001.png. f002.png to f004.png stay on disk, which gives the
    // 5 - 2 = 3 older frames of the note.
    r = run({"-o", pattern, "-y"}, "2");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("velvane: note: 3 older frames of " + pattern + " remain past " +
                         dir.file("f001.png") + "\n"),
              std::string::npos)
        << r.err;
}

// -y over a sequence replaces the old frames only once every new one is
// written: a disk that fills part way (here a file size limit that the first
// noisy frame passes) leaves the old sequence whole and none of the new.
TEST(HostOutputs, PatternOverwriteThatFailsLeavesTheOldSequenceWhole) {
    ScratchDir dir;
    const std::string pattern = dir.file("f%d.png");
    ASSERT_EQ(run({"-o", pattern}, "6").exit_code, 0);
    std::vector<std::string> old;
    const auto frame = [&](int k) {
        return hosttest::read_bytes(dir.file(std::string("f") + char('0' + k) + ".png"));
    };
    for (int k = 0; k < 6; ++k) old.push_back(frame(k));
    // Three flat frames (small pictures), then noise (each past the limit).
    std::string y4m = "YUV4MPEG2 W128 H128 F25:1 C444\n";
    std::uint32_t x = 1;
    for (int k = 0; k < 5; ++k) {
        y4m += "FRAME\n";
        for (int i = 0; i < 128 * 128 * 3; ++i) {
            x = x * 1103515245u + 12345u;
            y4m += k < 3 ? char(90) : char(x >> 24);
        }
    }
    const std::string in = dir.file("in.y4m"), err = dir.file("err");
    hosttest::write_bytes(in, y4m);
    const int code = hosttest::shell("trap '' XFSZ; ulimit -f 24; exec '" +
                                     std::string(velvane_host) + "' run --module '" +
                                     denoising_module + "' -i '" + in + "' --view source -y -o '" +
                                     pattern + "' 2>'" + err + "'");
    const std::string text = hosttest::read_bytes(err);
    EXPECT_EQ(code, 1) << text;
    EXPECT_NE(text.find("velvane: cannot write " + dir.file("f3.png") + ": File too large"),
              std::string::npos)
        << text;
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(frame(k) == old[std::size_t(k)]) << "frame " << k;
    EXPECT_EQ(hosttest::run_leftovers(dir.path()), std::vector<std::string>{});
    // Without the limit the same run replaces the first five; the sixth remains.
    const CliResult r = velvane(
        {"run", "--module", denoising_module, "-i", in, "--view", "source", "-y", "-o", pattern});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(frame(k) == old[std::size_t(k)], k == 5) << "frame " << k;
}

// Only NAME%0Nd.png is a sequence (%% standing for %); any other name with %
// is a plain file name; other picture types are refused.
TEST(HostOutputs, OnlyPngPatternsAreSequences) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int exit_code;
        std::vector<std::string> files;  // what the folder holds afterwards
        const char* message;
    };
    const std::vector<Case> cases = {
        {"h%04d.mkv", 0, {"h%04d.mkv"}, ""},
        {"clip_50%_strength.mkv", 0, {"clip_50%_strength.mkv"}, ""},
        {"r%d.y4m", 0, {"r%d.y4m"}, ""},
        {"p%%_%02d.png", 0, {"p%_00.png", "p%_01.png", "p%_02.png"}, ""},
        {"f%04d.jpg", 1, {}, "picture sequences are written as PNG"},
        {"f%4d.png", 1, {}, "unknown output type"},
    };
    for (const Case& c : cases) {
        ScratchDir out;
        const CliResult r = run({"-o", out.file(c.name)});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
        EXPECT_EQ(hosttest::list_dir(out.path()), c.files) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        if (c.exit_code == 0 && c.files.size() == 1) {
            host::VideoInfo info;
            EXPECT_EQ(hosttest::read_all(out.file(c.files[0]), 0, 0, &info).size(), 3u) << c.name;
        }
    }
    const CliResult r = run(
        {"-o", dir.file("o.mkv"), "--snapshot", "1", "--snapshot-out", dir.file("s.jpg")});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("--snapshot-out takes a .png name"), std::string::npos) << r.err;
    EXPECT_TRUE(hosttest::list_dir(dir.path()).empty());
    hosttest::write_bytes(dir.file("v.mvd"), std::string(4, '\0'));
    const CliResult v = velvane({"vectors", "--mvd", dir.file("v.mvd"), "--size", "16x16",
                                 "--frame", "0", "-o", dir.file("v.jpg")});
    EXPECT_EQ(v.exit_code, 2);
    EXPECT_NE(v.err.find("writes a .png picture, not " + dir.file("v.jpg")), std::string::npos)
        << v.err;
    EXPECT_FALSE(hosttest::exists(dir.file("v.jpg")));
}

// H.264 4:2:0 needs even sides: an odd size is padded by repeating the last
// column and row, and said so; --pix-fmt yuv444p keeps it.
TEST(HostOutputs, OddSizesToMp4) {
    if (hosttest::shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0)
        GTEST_SKIP() << "no H.264 encoder";
    ScratchDir dir;
    const int w = 97, h = 63;
    std::vector<std::uint32_t> picture(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture[std::size_t(y * w + x)] = std::uint32_t((x * 2) << 16 | (y * 3) << 8 | 128);
    hosttest::write_bytes(dir.file("odd.rgb"), hosttest::raw_bytes({picture, picture}));
    struct Case {
        std::vector<std::string> extra;
        int width, height;
        const char* note;
    };
    for (const Case& c : {Case{{},
                               98,
                               64,
                               "velvane: note: OUT does not keep the odd size 97x63 (padded to "
                               "98x64 for yuv420p by repeating the last column and row; --pix-fmt "
                               "yuv444p keeps it)\n"},
                          Case{{"--pix-fmt", "yuv444p"}, 97, 63, ""}}) {
        const std::string out = dir.file("out.mp4");
        std::vector<std::string> args = {
            "run",    "--module", denoising_module, "-i",     dir.file("odd.rgb"),
            "--size", "97x63",    "--view",         "source", "-y",
            "-o",     out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = velvane(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string note = c.note;
        if (!note.empty()) note.replace(note.find("OUT"), 3, out);
        if (!note.empty()) {
            EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
        }
        host::VideoInfo info;
        const auto frames = hosttest::read_all(out, 0, 0, &info);
        ASSERT_EQ(frames.size(), 2u);
        ASSERT_EQ(info.width, c.width);
        ASSERT_EQ(info.height, c.height);
        // The picture where it was, and the padding repeating its edge.
        for (const auto& [x, y, sx, sy] :
             {std::array{10, 10, 10, 10}, std::array{96, 62, 96, 62},
              std::array{c.width - 1, c.height - 1, 96, 62}, std::array{c.width - 1, 20, 96, 20}}) {
            const std::uint32_t got = frames[1].pixels[std::size_t(y * c.width + x)];
            const std::uint32_t want = picture[std::size_t(sy * w + sx)];
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 12)
                    << x << "," << y << " " << c.width;
        }
    }
    const CliResult r = velvane({"run", "--module", denoising_module, "-i", dir.file("odd.rgb"),
                                 "--size", "97x63", "--pix-fmt", "yuv444p", "-o",
                                 dir.file("o.y4m")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: --pix-fmt does nothing: " + dir.file("o.y4m") +
                         " is not encoded by FFmpeg"),
              std::string::npos)
        << r.err;
}

}  // namespace
