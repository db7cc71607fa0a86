// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run --jobs and --segment, velvane join, and the exact seeking
// they rest on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/run/plan.h"
#include "host/io/video_io.h"
#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

using hosttest::CliResult;
using hosttest::read_all;
using hosttest::ScratchDir;
using hosttest::velvane;

// The two clips differ in ways the tests use: walkers gives 60 frames of 384x288 and tree gives 68
// of 320x240, with timestamps off any regular grid.
const std::string walkers = testclip::media_path("walkers.mkv");
const std::string tree = testclip::media_path("tree.mkv");

using hosttest::have_ffmpeg;

// Keeps the pictures alone, so that == on the result ignores frame numbers.
std::vector<std::vector<std::uint32_t>> pixels_of(const std::vector<host::Frame>& frames) {
    std::vector<std::vector<std::uint32_t>> p;
    for (const host::Frame& f : frames) p.push_back(f.pixels);
    return p;
}

CliResult run(const std::string& module, const std::string& in, const std::string& out,
              std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"run", "--module", module,      "-i",     in,
                                     "-o",  out,        "-loglevel", "warning"};
    args.insert(args.end(), extra.begin(), extra.end());
    return velvane(args);
}

// Checks the plan itself, without running a filter. Ends are exclusive, and a feed_to of -1 means
// reading until the input ends.
TEST(PlanSegments, SplitsEvenlyAndFeedsAcrossTheJoins) {
    struct Case {
        std::int64_t frames;
        int count, warmup;
        bool open_end;
        std::vector<host::Segment> want;  // first, end, feed_from, feed_to
    };
    // Ten frames in three parts start at 0, 3 and 6. Feeding starts warmup + 1 frames before a
    // part, but not before 0: with a warm-up of 2, the part at 6 is fed from 6 - 2 - 1 = 3. It
    // runs one frame past the part's end, so neighbours share frames even with no warm-up. The
    // last part stops at -1 when the end is open and at the frame count otherwise.
    const std::vector<Case> cases = {
        {10, 3, 0, true, {{0, 3, 0, 4}, {3, 6, 2, 7}, {6, 10, 5, -1}}},
        {10, 3, 2, false, {{0, 3, 0, 4}, {3, 6, 0, 7}, {6, 10, 3, 10}}},
        {2, 8, 8, true, {{0, 1, 0, 2}, {1, 2, 0, -1}}},  // never more segments than frames
        {7, 1, 8, true, {{0, 7, 0, -1}}},
        {0, 4, 8, true, {}},
    };
    for (const Case& c : cases) {
        const auto got = host::plan_segments(c.frames, c.count, c.warmup, c.open_end);
        ASSERT_EQ(got.size(), c.want.size()) << c.frames << " frames in " << c.count;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.want[i].first) << i;
            EXPECT_EQ(got[i].end, c.want[i].end) << i;
            EXPECT_EQ(got[i].feed_from, c.want[i].feed_from) << i;
            EXPECT_EQ(got[i].feed_to, c.want[i].feed_to) << i;
        }
    }
    EXPECT_GE(host::auto_jobs(), 1);
}

// Every frame from a seek equals the same frame of a sequential decode, on
// inputs whose decoders hold frames back (B-frames) and whose keyframes are
// sparse.
TEST(ExactSeek, MatchesTheSequentialDecode) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const std::string mp4 = dir.file("b.mp4"), mkv = dir.file("g.mkv"), y4m = dir.file("c.y4m");
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -i '" + walkers + "' -frames:v 40 -c:v libx264 " +
                              "-bf 3 -g 12 -pix_fmt yuv420p '" + mp4 + "'"),
              0);
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -i '" + walkers + "' -frames:v 40 -c:v ffv1 -g 7 '" +
                              mkv + "'"),
              0);
    ASSERT_EQ(velvane({"run", "--module", tessfold_module, "-i", walkers, "--frames", "40",
                       "--view", "source", "-loglevel", "warning", "-o", y4m})
                  .exit_code,
              0);
    // A frame header with a parameter: the frames are no longer at fixed
    // offsets, and the reader reads its way instead.
    const std::string y4m_param = dir.file("p.y4m");
    std::string bytes = hosttest::read_bytes(y4m);
    bytes.replace(bytes.find("FRAME\n"), 6, "FRAME Ip\n");
    hosttest::write_bytes(y4m_param, bytes);
    for (const std::string& path : {mp4, mkv, y4m, y4m_param}) {
        const auto all = read_all(path);
        ASSERT_EQ(all.size(), 40u) << path;
        for (std::int64_t target : {0, 1, 6, 7, 11, 12, 13, 25, 39}) {
            auto reader = host::open_video_reader(path);
            ASSERT_TRUE(reader->seek(target)) << path << " to " << target;
            host::Frame f;
            for (std::int64_t k = target; k < 40; ++k) {
                ASSERT_TRUE(reader->read(f)) << path << " from " << target << " at " << k;
                EXPECT_EQ(f.number, k);
                ASSERT_EQ(f.pixels, all[std::size_t(k)].pixels)
                    << path << " from " << target << " at " << k;
            }
            EXPECT_FALSE(reader->read(f));
        }
    }
}

// The bundled tree clip runs on an irregular time grid: frames cannot be
// found by their timestamps, and the reader says so rather than guess.
TEST(ExactSeek, RefusesTimestampsOffTheFrameGrid) {
    auto reader = host::open_video_reader(tree);
    // The false return matters: FallsBackWhereSeekingIsNotExact runs this same clip and expects
    // one job instead of a split.
    EXPECT_FALSE(reader->seek(20));
}

// Tessfold has no history: any split gives the frames of one pass, on the
// bundled clip (60 frames, not a multiple of 8) and on 68 frames of .y4m
// through offsets into one .rgb file.
TEST(Jobs, TessfoldIsIdenticalForAnySplit) {
    ScratchDir dir;
    ASSERT_EQ(run(tessfold_module, walkers, dir.file("one.mkv")).exit_code, 0);
    const auto one = pixels_of(read_all(dir.file("one.mkv")));
    ASSERT_EQ(one.size(), 60u);
    for (const char* jobs : {"2", "3", "8"}) {
        const std::string out = dir.file(std::string("n") + jobs + ".mkv");
        const CliResult r = run(tessfold_module, walkers, out, {"--jobs", jobs});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(pixels_of(read_all(out)) == one) << "--jobs " << jobs;
    }
    // The tree clip itself cannot be split, as its timestamps rule out seeking. Written as .y4m,
    // its frames are found by their offsets.
    const std::string y4m = dir.file("tree.y4m");
    ASSERT_EQ(run(tessfold_module, tree, y4m, {"--view", "source"}).exit_code, 0);
    ASSERT_EQ(run(tessfold_module, y4m, dir.file("one.rgb")).exit_code, 0);
    const std::string want = hosttest::read_bytes(dir.file("one.rgb"));
    // 68 frames at 4 bytes a pixel and no header: 20,889,600 bytes. A wrong reference size would
    // make the comparisons below meaningless.
    ASSERT_EQ(want.size(), 68u * 320 * 240 * 4);
    // A filter without history gives the same bytes with no warm-up as with 8 frames of it.
    for (const char* warmup : {"0", "8"}) {
        const std::string out = dir.file(std::string("n") + warmup + ".rgb");
        const CliResult r = run(tessfold_module, y4m, out, {"--jobs", "3", "--warmup", warmup});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(hosttest::read_bytes(out) == want) << "--warmup " << warmup;
    }
}

// Denoising carries its motion history across frames, so a split is not
// identical, but the frames stay close to the single pass.
TEST(Jobs, DenoisingStaysCloseToOnePass) {
    ScratchDir dir;
    ASSERT_EQ(run(denoising_module, walkers, dir.file("one.mkv")).exit_code, 0);
    ASSERT_EQ(run(denoising_module, walkers, dir.file("n.mkv"), {"--jobs", "4"}).exit_code, 0);
    const CliResult c = velvane({"compare", dir.file("one.mkv"), dir.file("n.mkv"), "--json"});
    ASSERT_EQ(c.exit_code, 0) << c.err;
    const std::size_t at = c.out.rfind("\"psnr_y\"");
    ASSERT_NE(at, std::string::npos) << c.out;
    // The quoted key takes 8 characters and the colon and space 2 more, so the value starts at at
    // + 10. Eight characters are enough, since stod stops at the first one that is not part of the
    // number.
    const std::string value = c.out.substr(at + 10, 8);
    // null is accepted because equal pictures have no finite PSNR, which JSON cannot write. It
    // must be tested first, as stod throws on it.
    EXPECT_TRUE(value.rfind("null", 0) == 0 || std::stod(value) > 50) << c.out;
}

// The delay filter writes the frame number it was given into the first
// pixel: every segment sees the input's own numbers and its output lands
// in its place, whatever the output type.
TEST(Jobs, FramesLandInTheirPlaces) {
    ScratchDir dir;
    const int w = 6, h = 4, n = 11;
    std::vector<std::vector<std::uint32_t>> frames;
    for (int k = 0; k < n; ++k)
        frames.emplace_back(std::size_t(w * h), std::uint32_t(0x101010 * k));
    hosttest::write_bytes(dir.file("in.rgb"), hosttest::raw_bytes(frames));
    auto shown = [&](int k) {
        auto f = frames[std::size_t(k)];
        f[0] = std::uint32_t(k);
        return f;
    };
    const CliResult r = run(VELVANE_DELAY_MODULE_PATH, dir.file("in.rgb"), dir.file("out.rgb"),
                            {"--size", "6x4", "--jobs", "4", "--warmup", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto out = read_all(dir.file("out.rgb"), w, h);
    ASSERT_EQ(out.size(), std::size_t(n));
    for (int k = 0; k < n; ++k) EXPECT_EQ(out[std::size_t(k)].pixels, shown(k)) << "frame " << k;

    const CliResult p = run(VELVANE_DELAY_MODULE_PATH, dir.file("in.rgb"), dir.file("f%02d.png"),
                            {"--size", "6x4", "--jobs", "3", "--frames", "8"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    for (int k = 0; k < 8; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d.png", k);
        const auto png = read_all(dir.file(name));
        ASSERT_EQ(png.size(), 1u) << name;
        EXPECT_EQ(png[0].pixels, shown(k)) << name;
    }
    EXPECT_FALSE(hosttest::exists(dir.file("f08.png")));
}

TEST(Jobs, AudioIsCopiedOnce) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const std::string in = dir.file("in.mkv");
    // 3 seconds at 10 frames a second make the 30 frames checked below.
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "
                              "sine=frequency=440:sample_rate=8000 -t 3 -c:v ffv1 -c:a flac '" +
                              in + "'"),
              0);
    // Hashes the audio packets as stored, without decoding them. All calls share one md5 file,
    // hence ffmpeg's -y, and the file appears in the folder listing at the end.
    auto md5 = [&](const std::string& path) {
        hosttest::shell("ffmpeg -v error -y -i '" + path + "' -map 0:a -c copy -f md5 '" +
                        dir.file("md5") + "'");
        return hosttest::read_bytes(dir.file("md5"));
    };
    ASSERT_EQ(run(tessfold_module, in, dir.file("one.mkv")).exit_code, 0);
    const CliResult r = run(tessfold_module, in, dir.file("n.mkv"), {"--jobs", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(md5(dir.file("n.mkv")), md5(dir.file("one.mkv")));
    // Rules out a match above between two empty results.
    EXPECT_NE(md5(dir.file("n.mkv")), "");
    EXPECT_EQ(read_all(dir.file("n.mkv")).size(), 30u);
    // No segment files are left beside the output.
    EXPECT_EQ(hosttest::list_dir(dir.path()),
              (std::vector<std::string>{"in.mkv", "md5", "n.mkv", "one.mkv"}));
}

// Segments run one by one, as on separate machines, and joined give the
// frames of --jobs; in any order on the command line, in .mkv and .mp4.
TEST(SegmentJoin, GivesTheFramesOfJobs) {
    ScratchDir dir;
    for (const char* ext : {".mkv", ".mp4"}) {
        ASSERT_EQ(
            run(tessfold_module, walkers, dir.file(std::string("jobs") + ext), {"--jobs", "3"})
                .exit_code,
            0);
        std::vector<std::string> join = {"join", "-o", dir.file(std::string("joined") + ext)};
        for (const char* k : {"3", "1", "2"}) {
            const std::string seg = dir.file(std::string("seg") + k + ext);
            const CliResult r = run(tessfold_module, walkers, seg,
                                    {"--segment", std::string(k) + "/3"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            join.push_back(seg);
        }
        join.insert(join.end(), {"--audio-from", walkers});
        const CliResult j = velvane(join);
        ASSERT_EQ(j.exit_code, 0) << j.err;
        const auto joined = pixels_of(read_all(dir.file(std::string("joined") + ext)));
        ASSERT_EQ(joined.size(), 60u) << ext;
        EXPECT_TRUE(joined == pixels_of(read_all(dir.file(std::string("jobs") + ext)))) << ext;
    }
}

TEST(SegmentJoin, RefusesPiecesThatDoNotMakeTheWhole) {
    ScratchDir dir;
    for (const char* k : {"1", "2", "3"})
        ASSERT_EQ(run(tessfold_module, walkers, dir.file(std::string("s") + k + ".mkv"),
                      {"--segment", std::string(k) + "/3", "--frames", "12"})
                      .exit_code,
                  0);
    ASSERT_EQ(
        run(tessfold_module, tree, dir.file("other.mkv"), {"--segment", "2/3", "--frames", "12"})
            .exit_code,
        0);
    ASSERT_EQ(run(tessfold_module, walkers, dir.file("plain.mkv"), {"--frames", "4"}).exit_code, 0);
    const std::string s1 = dir.file("s1.mkv"), s2 = dir.file("s2.mkv"), s3 = dir.file("s3.mkv");
    struct Case {
        std::vector<std::string> segments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{s1, s3}, "segment 2 of 3 is missing"},
        {{s1, s2}, "segment 3 of 3 is missing"},
        {{s2, s3}, "segment 1 of 3 is missing"},
        {{s1, s2, s2, s3}, "segment 2 of 3 is given twice"},
        {{s1, dir.file("other.mkv"), s3}, "frames of 320x240, not 384x288"},
        {{s1, dir.file("plain.mkv")}, "is not a velvane segment"},
        {{s1, dir.file("s2.rgb")}, "takes .mkv and .mp4 segments"},
    };
    const auto expect_refused = [&](const std::vector<Case>& refused) {
        for (const Case& c : refused) {
            std::vector<std::string> args = {"join", "-o", dir.file("out.mkv")};
            args.insert(args.end(), c.segments.begin(), c.segments.end());
            const CliResult r = velvane(args);
            EXPECT_EQ(r.exit_code, 1) << c.message;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_FALSE(hosttest::exists(dir.file("out.mkv"))) << c.message;
        }
    };
    expect_refused(cases);
    // A segment cut short (here by hand, keeping its timestamps) is found by
    // its frame count; one whose timestamps start again at 0 by them.
    const std::string short_seg = dir.file("short.mkv"), retimed = dir.file("retimed.mkv");
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -copyts -i '" + s2 +
                              "' -frames:v 2 -c copy -map_metadata 0 '" + short_seg + "'"),
              0);
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -i '" + s2 + "' -c copy -map_metadata 0 '" +
                              retimed + "'"),
              0);
    const std::vector<Case> cut = {
        {{s1, short_seg, s3}, "holds 2 frames, not the 4"},
        {{s1, retimed, s3}, "retimed.mkv does not follow on from " + s1},
    };
    expect_refused(cut);
}

// A segment names the input, module and settings it was made with: a stale
// or foreign one is refused by name, whichever of them differs, and so is
// an --audio-from that is not their input. Segments marked before the
// fingerprint still join, with a note.
TEST(SegmentJoin, RefusesSegmentsOfAnotherRun) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const auto segment = [&](const std::string& module, const std::string& in,
                             const std::string& name, const std::string& k,
                             std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--segment", k + "/3", "--frames", "12"});
        const CliResult r = run(module, in, dir.file(name), extra);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return dir.file(name);
    };
    const std::string s1 = segment(tessfold_module, walkers, "s1.mkv", "1");
    const std::string s2 = segment(tessfold_module, walkers, "s2.mkv", "2");
    const std::string s3 = segment(tessfold_module, walkers, "s3.mkv", "3");
    // The clip mirrored: only its pictures differ.
    const std::string same_size = dir.file("same_size.mkv");
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -i '" + walkers + "' -vf hflip -c:v ffv1 '" +
                              same_size + "'"),
              0);
    struct Case {
        std::string segment, audio_from, message;
    };
    const std::vector<Case> cases = {
        {segment(tessfold_module, tree, "tree.mkv", "2"), "",
         "tree.mkv is not from the run of " + s1 +
             ": its input differs: frames of 320x240, not 384x288"},
        {segment(tessfold_module, same_size, "pictures.mkv", "2"), "",
         "other pictures in its first frames"},
        {segment(denoising_module, walkers, "denoising.mkv", "2"), "",
         "denoising.mkv is not from the run of " + s1 +
             ": it was made with the module Denoising, not Tessfold"},
        {segment(tessfold_module, walkers, "settings.mkv", "2", {"--view", "source"}), "",
         "settings.mkv is not from the run of " + s1 + ": it was made with the settings"},
        {s2, tree, tree + " is not the input " + s1 + " was made from: frames of 320x240"},
        {s2, same_size, same_size + " is not the input " + s1 + " was made from"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"join", "-o", dir.file("out.mkv"), s1, c.segment, s3};
        if (!c.audio_from.empty()) args.insert(args.end(), {"--audio-from", c.audio_from});
        const CliResult r = velvane(args);
        EXPECT_EQ(r.exit_code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(hosttest::exists(dir.file("out.mkv"))) << c.message;
    }

    // The same segments with the marks an earlier velvane wrote.
    std::vector<std::string> join = {"join", "-o", dir.file("old.mkv"), "--audio-from", walkers};
    for (const std::string& s : {s1, s2, s3}) {
        const std::string old = s + ".old.mkv";
        ASSERT_EQ(hosttest::shell("mark=$(ffprobe -v error -show_entries format_tags=comment -of "
                                  "default=nw=1:nk=1 '" +
                                  s +
                                  "' | sed 's/; input .*//'); "
                                  "ffmpeg -v error -copyts -i '" +
                                  s + "' -c copy -map_metadata 0 -metadata comment=\"$mark\" '" +
                                  old + "'"),
                  0);
        join.push_back(old);
    }
    const CliResult old = velvane(join);
    ASSERT_EQ(old.exit_code, 0) << old.err;
    EXPECT_NE(old.err.find("carry no fingerprint"), std::string::npos) << old.err;
    const CliResult fresh = velvane({"join", "-o", dir.file("new.mkv"), s1, s2, s3});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.err.find("fingerprint"), std::string::npos) << fresh.err;
    const auto joined = pixels_of(read_all(dir.file("old.mkv")));
    EXPECT_EQ(joined.size(), 12u);
    EXPECT_TRUE(joined == pixels_of(read_all(dir.file("new.mkv"))));
}

// The last segment reads to the input's end, so its mark cannot give its
// frame count: stopped by SIGTERM (at a frame the stand-in module holds it
// at until the signal comes), it keeps the frames it finished, and join
// finds it short of what the input announces.
TEST(SegmentJoin, RefusesALastSegmentCutShort) {
    ScratchDir dir;
    const std::string gate = dir.file("gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::string module = VELVANE_GATE_MODULE_PATH;
    ASSERT_EQ(run(module, walkers, dir.file("s1.mkv"), {"--segment", "1/2"}).exit_code, 0);
    ASSERT_EQ(hosttest::shell("VELVANE_GATE_FRAME=40 VELVANE_GATE_FILE='" + gate + "' '" +
                              velvane_host + "' run --quiet --module '" + module + "' -i '" +
                              walkers + "' -o '" + dir.file("s2.mkv") +
                              "' --segment 2/2 2>/dev/null & pid=$!; "
                              "exec 3<>'" +
                              gate +
                              "'; read -r _ <&3; kill -TERM $pid; "
                              "wait $pid; echo $? >'" +
                              dir.file("code") + "'"),
              0);
    EXPECT_EQ(hosttest::read_bytes(dir.file("code")), "143\n");
    EXPECT_EQ(read_all(dir.file("s2.mkv")).size(), 10u);  // frames 30 to 39
    const CliResult r = velvane(
        {"join", "-o", dir.file("out.mkv"), dir.file("s1.mkv"), dir.file("s2.mkv")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("s2.mkv holds 10 frames, fewer than the 30 its input has"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(hosttest::exists(dir.file("out.mkv")));
    // With the input's audio it is still told as cut short, not as audio of
    // another length.
    const CliResult a = velvane({"join", "-o", dir.file("out.mkv"), dir.file("s1.mkv"),
                                 dir.file("s2.mkv"), "--audio-from", walkers});
    EXPECT_EQ(a.exit_code, 1);
    EXPECT_NE(a.err.find("s2.mkv holds 10 frames, fewer than the 30 its input has"),
              std::string::npos)
        << a.err;
    EXPECT_FALSE(hosttest::exists(dir.file("out.mkv")));
    // Whole, it joins.
    ASSERT_EQ(run(module, walkers, dir.file("s2.mkv"), {"--segment", "2/2", "-y"}).exit_code, 0);
    EXPECT_EQ(velvane({"join", "-o", dir.file("out.mkv"), dir.file("s1.mkv"), dir.file("s2.mkv")})
                  .exit_code,
              0);
}

TEST(Jobs, RefusesWhatNeedsOneSequence) {
    ScratchDir dir;
    const std::string cfg_vectors = "Config(100, 1, 0, 0, \"x.txt\", 0, 0, 0, 1, \"" +
                                    dir.file("v.mvd") + "\", 0, 100)";
    const std::string cfg_log = "Config(100, 1, 0, 1, \"" + dir.file("l.txt") +
                                "\", 0, 0, 0, 0, \"x.mvd\", 0, 100)";
    struct Case {
        std::vector<std::string> extra;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--jobs", "2", "--per-call"}, "--per-call"},
        {{"--segment", "1/2", "--per-call"}, "--per-call"},
        {{"--jobs", "2", "--config", cfg_vectors}, "motion-vector file"},
        {{"--segment", "2/2", "--config", cfg_vectors}, "motion-vector file"},
        {{"--jobs", "2", "--config", cfg_log}, "statistics log"},
        {{"--segment", "1/2", "--config", cfg_log}, "statistics log"},
        {{"--jobs", "2", "--snapshot", "3", "--snapshot-out", dir.file("s.png")},
         "--snapshot needs a single job"},
        {{"--jobs", "2", "--segment", "1/2"}, "leave out --jobs"},
        {{"--segment", "3/2"}, "--segment takes K/N"},
        {{"--jobs", "0"}, "--jobs takes"},
    };
    for (const Case& c : cases) {
        const CliResult r = run(denoising_module, walkers, dir.file("out.mkv"), c.extra);
        EXPECT_EQ(r.exit_code, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(hosttest::exists(dir.file("out.mkv")));
    }
}

// An input that cannot be positioned exactly runs as one job with a note;
// --segment reads its way to the segment instead.
TEST(Jobs, FallsBackWhereSeekingIsNotExact) {
    ScratchDir dir;
    ASSERT_EQ(run(tessfold_module, tree, dir.file("one.mkv"), {"--frames", "30"}).exit_code, 0);
    const auto one = pixels_of(read_all(dir.file("one.mkv")));
    const CliResult r = run(tessfold_module, tree, dir.file("n.mkv"),
                            {"--jobs", "3", "--frames", "30"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("running it as one job"), std::string::npos) << r.err;
    EXPECT_TRUE(pixels_of(read_all(dir.file("n.mkv"))) == one);

    const CliResult s = run(tessfold_module, tree, dir.file("s.mkv"),
                            {"--segment", "2/2", "--frames", "30"});
    ASSERT_EQ(s.exit_code, 0) << s.err;
    EXPECT_NE(s.err.find("reading up to frame 6"), std::string::npos) << s.err;
    const auto seg = pixels_of(read_all(dir.file("s.mkv")));
    EXPECT_TRUE(seg == decltype(one)(one.begin() + 15, one.end()));

    // One timestamp gap early on: the grid is regular where each segment
    // seeks, but the frames after the gap are one place off. The segments'
    // shared frames show it.
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    const std::string gap = dir.file("gap.mkv");
    ASSERT_EQ(hosttest::shell("ffmpeg -v error -i '" + walkers +
                              "' -vf 'setpts=(N+gte(N\\,20))/(10*TB)' -fps_mode passthrough "
                              "-c:v ffv1 -g 5 '" +
                              gap + "'"),
              0);
    ASSERT_EQ(run(tessfold_module, gap, dir.file("g1.mkv")).exit_code, 0);
    const CliResult g = run(tessfold_module, gap, dir.file("g3.mkv"), {"--jobs", "3"});
    ASSERT_EQ(g.exit_code, 0) << g.err;
    EXPECT_NE(g.err.find("running it as one job"), std::string::npos) << g.err;
    EXPECT_TRUE(pixels_of(read_all(dir.file("g3.mkv"))) == pixels_of(read_all(dir.file("g1.mkv"))));

    // Audio longer than the video: the frame count taken from the file's
    // duration is too high, and the segments find fewer frames.
    const std::string longer = dir.file("longer.mkv");
    ASSERT_EQ(
        hosttest::shell("ffmpeg -v error -i '" + walkers +
                        "' -f lavfi -i sine=duration=10 -c:v ffv1 -g 5 -c:a flac '" + longer + "'"),
        0);
    const CliResult l = run(tessfold_module, longer, dir.file("l3.mkv"), {"--jobs", "3"});
    ASSERT_EQ(l.exit_code, 0) << l.err;
    EXPECT_NE(l.err.find("holds fewer frames than it announces; running it as one job"),
              std::string::npos)
        << l.err;
    EXPECT_EQ(read_all(dir.file("l3.mkv")).size(), 60u);

    // A pipe cannot be positioned at all.
    ASSERT_EQ(
        hosttest::shell("cat '" + walkers + "' | '" + velvane_host + "' run --module '" +
                        tessfold_module + "' -i /dev/stdin -o '" + dir.file("p.mkv") +
                        "' -loglevel warning --jobs 2 --frames 3 2>'" + dir.file("err") + "'"),
        0);
    EXPECT_NE(hosttest::read_bytes(dir.file("err")).find("running it as one job"), std::string::npos)
        << hosttest::read_bytes(dir.file("err"));
    EXPECT_EQ(read_all(dir.file("p.mkv")).size(), 3u);
    // Standard output is written in one piece.
    ASSERT_EQ(
        hosttest::shell(std::string("'") + velvane_host + "' run --module '" + tessfold_module +
                        "' -i '" + walkers + "' -o - -loglevel warning --jobs 2 --frames 3 >'" +
                        dir.file("o.y4m") + "' 2>'" + dir.file("err") + "'"),
        0);
    EXPECT_NE(hosttest::read_bytes(dir.file("err")).find("standard output is written in one piece"),
              std::string::npos)
        << hosttest::read_bytes(dir.file("err"));
    EXPECT_EQ(read_all(dir.file("o.y4m")).size(), 3u);
}

// Ctrl-C stops every segment; the output keeps the longest complete prefix
// and nothing else is left behind.
TEST(Jobs, InterruptKeepsTheCompletePrefix) {
    ScratchDir dir;
    const int w = 8, h = 8, n = 200;  // 100 frames a segment
    std::vector<std::vector<std::uint32_t>> frames;
    for (int k = 0; k < n; ++k)
        frames.emplace_back(std::size_t(w * h), std::uint32_t(0x010203 * k));
    hosttest::write_bytes(dir.file("in.rgb"), hosttest::raw_bytes(frames));
    // Ctrl-C once the first segment has written frame 10.
    const std::string command = std::string("VELVANE_TEST_INTERRUPT=INT:10 '") + velvane_host +
                                "' run --module '" + VELVANE_DELAY_MODULE_PATH + "' -i '" +
                                dir.file("in.rgb") + "' --size 8x8 --jobs 2 -o '" +
                                dir.file("out.mkv") + "' 2>'" + dir.file("err") + "'; " +
                                "echo $? >'" + dir.file("code") + "'";
    hosttest::shell(command);
    EXPECT_EQ(hosttest::read_bytes(dir.file("code")), "130\n")
        << hosttest::read_bytes(dir.file("err"));
    const auto out = read_all(dir.file("out.mkv"));
    ASSERT_GE(out.size(), 1u);
    ASSERT_LT(out.size(), 100u);  // the first segment was not finished
    for (std::size_t k = 0; k < out.size(); ++k) {
        auto want = frames[k];
        want[0] = std::uint32_t(k);
        EXPECT_EQ(out[k].pixels, want) << "frame " << k;
    }
    EXPECT_EQ(hosttest::list_dir(dir.path()),
              (std::vector<std::string>{"code", "err", "in.rgb", "out.mkv"}));
}

}  // namespace
