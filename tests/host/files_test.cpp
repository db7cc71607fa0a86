// SPDX-License-Identifier: GPL-2.0-or-later
// velvane on real files: lossless round trips, audio, pictures, quality
// figures, noise, motion-vector pictures, interruption and filter errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/tools/noise.h"
#include "host/io/video_io.h"
#include "host/io/yuv.h"
#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

// Runs the velvane program on real clips and on small files built by hand, then judges it by its
// exit code, its messages and the files it leaves. Each test works in a ScratchDir of its own and
// mostly follows one path: write or pick an input, run velvane() to its end, read the result back
// with read_all and compare pixels. The tests that need a signal to arrive during a run start the
// program with spawn_velvane and collect it with exit_status instead. The environ declared here is
// what spawn_velvane hands to the child, as POSIX leaves its declaration to the program.
extern char** environ;

namespace {

using hosttest::CliResult;
using hosttest::exit_status;
using hosttest::read_all;
using hosttest::ScratchDir;
using hosttest::spawn_velvane;
using hosttest::velvane;

using hosttest::have_ffmpeg;

// Hashes the audio packets as stored: -c copy skips decoding, so two files give the same text only
// if the compressed audio is the same. A failing ffmpeg gives "none", which a caller must rule out
// on one side, or two failures would compare as equal.
std::string audio_md5(const std::string& path) {
    ScratchDir dir;
    if (hosttest::shell("ffmpeg -v error -i '" + path + "' -map 0:a -c copy -f md5 '" +
                        dir.file("md5") + "'") != 0)
        return "none";
    return hosttest::read_bytes(dir.file("md5"));
}

const std::string walkers = testclip::media_path("walkers.mkv");

// What a clip is expected to be once decoded. The rate is in whole frames a second, since the test
// wants a denominator of 1.
struct BundledClip {
    const char* name;
    std::size_t frames;
    int width, height, rate;
};

class BundledRoundTrip : public ::testing::TestWithParam<BundledClip> {};

// Takes the output of the source view through encoding and decoding again and wants each pixel
// back, which holds only if the container, the codec and the colour handling are all lossless.
TEST_P(BundledRoundTrip, SourceViewReproducesTheDecodedFramesExactly) {
    const BundledClip& clip = GetParam();
    const std::string path = testclip::media_path(clip.name);
    ScratchDir dir;
    const CliResult r = velvane({"run", "--module", denoising_module, "-i", path, "-o",
                                 dir.file("out.mkv"), "--view", "source"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    host::VideoInfo in_info, out_info;
    // The two zeros stand where the tests on raw files pass a width and a height; here the size
    // comes from the file itself and is returned in the info.
    const auto in = read_all(path, 0, 0, &in_info);
    const auto out = read_all(dir.file("out.mkv"), 0, 0, &out_info);
    ASSERT_EQ(in.size(), clip.frames);
    // An assertion rather than an expectation, because the loop below indexes both vectors with
    // the same k.
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t k = 0; k < in.size(); ++k)
        ASSERT_EQ(out[k].pixels, in[k].pixels) << "frame " << k;
    EXPECT_EQ(out_info.width, clip.width);
    EXPECT_EQ(out_info.height, clip.height);
    EXPECT_EQ(out_info.rate_num, clip.rate);
    EXPECT_EQ(out_info.rate_den, 1);
    // The same again through --per-call: the source view does not lag.
    const CliResult p = velvane({"run", "--module", tessfold_module, "-i", path, "-o",
                                 dir.file("per_call.mkv"), "--view", "source", "--per-call",
                                 "--frames", "5"});
    ASSERT_EQ(p.exit_code, 0) << p.err;
    const auto per_call = read_all(dir.file("per_call.mkv"));
    ASSERT_EQ(per_call.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(per_call[k].pixels, in[k].pixels);
}

// tree.mkv's container announces a longer duration than its 68 frames: a
// whole file all the same.
INSTANTIATE_TEST_SUITE_P(HostFiles, BundledRoundTrip,
                         ::testing::Values(BundledClip{"walkers.mkv", 60, 384, 288, 10},
                                           BundledClip{"tree.mkv", 68, 320, 240, 15}),
                         [](const auto& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, so the extension goes: "walkers.mkv" becomes "walkers".
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

// The denoised view lags a frame: aligned output k is call k + 1's output,
// and the last frame is fed once more.
TEST(HostFiles, DenoisedViewIsAlignedByDefault) {
    ScratchDir dir;
    const std::vector<std::string> base = {"run",      "--module", denoising_module, "-i", walkers,
                                           "--frames", "6"};
    auto args = base;
    args.insert(args.end(), {"-o", dir.file("aligned.mkv")});
    ASSERT_EQ(velvane(args).exit_code, 0);
    args = base;
    args.insert(args.end(), {"-o", dir.file("calls.mkv"), "--per-call"});
    ASSERT_EQ(velvane(args).exit_code, 0);
    const auto aligned = read_all(dir.file("aligned.mkv"));
    const auto calls = read_all(dir.file("calls.mkv"));
    ASSERT_EQ(aligned.size(), 6u);
    ASSERT_EQ(calls.size(), 6u);
    for (std::size_t k = 0; k + 1 < 6; ++k) EXPECT_EQ(aligned[k].pixels, calls[k + 1].pixels);
}

TEST(HostFiles, AudioIsCopiedUnchanged) {
    if (!have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    struct Case {
        const char* input;
        const char* video;
        const char* audio;
        const char* output;
    };
    for (const Case& c :
         {Case{"a.mkv", "ffv1", "flac", "out.mkv"}, Case{"a.mp4", "mpeg4", "aac", "out.mp4"},
          Case{"b.mp4", "mpeg4", "aac", "out2.mkv"}}) {
        const std::string in = dir.file(c.input);
        ASSERT_EQ(hosttest::shell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -f "
                                  "lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:v " +
                                  std::string(c.video) + " -c:a " + std::string(c.audio) +
                                  " -pix_fmt yuv420p '" + in + "'"),
                  0);
        if (std::string(c.output).find(".mp4") != std::string::npos &&
            hosttest::shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0)
            continue;
        const CliResult r = velvane({"run", "--module", tessfold_module, "-i", in, "-o",
                                     dir.file(c.output), "--view", "source"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string want = audio_md5(in);
        ASSERT_NE(want, "none");
        EXPECT_EQ(audio_md5(dir.file(c.output)), want) << c.input << " -> " << c.output;
        host::VideoInfo info;
        EXPECT_EQ(read_all(dir.file(c.output), 0, 0, &info).size(), 20u);
        EXPECT_EQ(info.rate_num * 1.0 / info.rate_den, 10.0);
    }
    // Half the video keeps the first half of the audio.
    const CliResult r = velvane({"run", "--module", tessfold_module, "-i", dir.file("a.mkv"),
                                 "--frames", "10", "-o", dir.file("half.mkv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(hosttest::shell("ffprobe -v error -select_streams a -show_entries packet=pts_time "
                              "-of csv=p=0 '" +
                              dir.file("half.mkv") + "' > '" + dir.file("times") + "'"),
              0);
    std::istringstream times(hosttest::read_bytes(dir.file("times")));
    double t = 0, last = -1;
    int packets = 0;
    while (times >> t) {
        last = t;
        ++packets;
    }
    EXPECT_GT(packets, 0);
    EXPECT_GE(last, 0.9);
    EXPECT_LT(last, 1.0);
}

TEST(HostFiles, H264OutputKeepsSizeRateAndPicture) {
    if (hosttest::shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0)
        GTEST_SKIP() << "no H.264 encoder";
    ScratchDir dir;
    const CliResult r = velvane({"run", "--module", denoising_module, "-i", walkers, "-o",
                                 dir.file("out.mp4"), "--view", "source", "--frames", "10", "--crf",
                                 "12"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const CliResult c = velvane({"compare", walkers, dir.file("out.mp4"), "--json"});
    // Ten frames against the clip's sixty: the counts differ.
    EXPECT_EQ(c.exit_code, 1);
    EXPECT_NE(c.err.find("frame counts differ"), std::string::npos) << c.err;
    host::VideoInfo info;
    const auto frames = read_all(dir.file("out.mp4"), 0, 0, &info);
    EXPECT_EQ(frames.size(), 10u);
    EXPECT_EQ(info.width, 384);
    EXPECT_EQ(info.rate_num * 1.0 / info.rate_den, 10.0);
    const auto in = read_all(walkers);
    double se = 0;
    for (std::size_t i = 0; i < in[3].pixels.size(); ++i)
        for (int s : {0, 8, 16}) {
            const double d = double((in[3].pixels[i] >> s) & 255) -
                             double((frames[3].pixels[i] >> s) & 255);
            se += d * d;
        }
    EXPECT_GT(10 * std::log10(255.0 * 255 / (se / (3.0 * double(in[3].pixels.size())))), 35.0);
}

TEST(HostFiles, PngPatternAndSnapshot) {
    ScratchDir dir;
    const CliResult r = velvane({"run", "--module", denoising_module, "-i", walkers, "-o",
                                 dir.file("f%03d.png"), "--view", "source", "--frames", "3",
                                 "--snapshot", "2", "--snapshot-out", dir.file("snap.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compares the whole directory, so a stray or temporary file fails the test as well as a
    // missing one. It also fixes that the pattern counts from 0.
    EXPECT_EQ(hosttest::list_dir(dir.path()),
              (std::vector<std::string>{"f000.png", "f001.png", "f002.png", "snap.png"}));
    const auto in = read_all(walkers);
    EXPECT_EQ(read_all(dir.file("f001.png"))[0].pixels, in[1].pixels);
    host::VideoInfo info;
    const auto snap = read_all(dir.file("snap.png"), 0, 0, &info);
    // The snapshot sets two pictures side by side, so it is twice as wide as the clip.
    ASSERT_EQ(info.width, 2 * 384);
    for (int row : {0, 150, 287})
        for (int col : {0, 200, 383}) {
            // Under the source view both halves must show input frame 2. A row of the snapshot has
            // 768 pixels, so the right half's pixel lies 384 further on than the left one. The
            // points taken are the corners, edges and one inner point.
            const std::uint32_t want = in[2].pixels[std::size_t(row * 384 + col)];
            EXPECT_EQ(snap[0].pixels[std::size_t(row * 768 + col)], want);
            EXPECT_EQ(snap[0].pixels[std::size_t(row * 768 + 384 + col)], want);
        }
}

TEST(HostFiles, CompareReportsKnownFigures) {
    ScratchDir dir;
    const int w = 16, h = 16;
    std::vector<std::uint32_t> a(std::size_t(w * h)), b(std::size_t(w * h));
    for (int i = 0; i < w * h; ++i) {
        a[std::size_t(i)] = std::uint32_t(i % 255) * 0x010101u;
        b[std::size_t(i)] = a[std::size_t(i)] + 0x010101u;  // every channel one level up
    }
    hosttest::write_bytes(dir.file("a.rgb"), hosttest::raw_bytes({a, a}));
    hosttest::write_bytes(dir.file("b.rgb"), hosttest::raw_bytes({b, a}));
    hosttest::write_bytes(dir.file("c.rgb"), hosttest::raw_bytes({a}));
    CliResult r = velvane(
        {"compare", dir.file("a.rgb"), dir.file("b.rgb"), "--size", "16x16", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Frame 0: mean squared error 1, 10 log10(255^2) = 48.1308 dB; frame 1 identical.
    EXPECT_NE(r.out.find("{\"frame\": 0, \"psnr_y\": 48.1308, \"psnr_rgb\": 48.1308"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("{\"frame\": 1, \"psnr_y\": null, \"psnr_rgb\": null, \"ssim\": 1.000000}"),
        std::string::npos)
        << r.out;
    // The mean is the PSNR of the mean error: 1/2 gives 51.1411 dB.
    EXPECT_NE(r.out.find("\"mean\": {\"psnr_y\": 51.1411, \"psnr_rgb\": 51.1411"), std::string::npos)
        << r.out;
    r = velvane({"compare", dir.file("a.rgb"), dir.file("c.rgb"), "--size", "16x16"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("a.rgb has 2, "), std::string::npos) << r.err;
    r = velvane({"compare", dir.file("a.rgb"), walkers, "--size", "16x16"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the sizes differ"), std::string::npos) << r.err;
}

TEST(HostFiles, NoiseIsSeededAndHasTheAskedSpread) {
    ScratchDir dir;
    const int w = 64, h = 64;
    hosttest::write_bytes(dir.file("grey.rgb"),
                          hosttest::raw_bytes({std::vector<std::uint32_t>(w * h, 0x808080u)}));
    auto noise = [&](const char* out, const char* sigma, const char* seed) {
        return velvane({"noise", "-i", dir.file("grey.rgb"), "--size", "64x64", "-o", dir.file(out),
                        "--sigma", sigma, "--seed", seed})
            .exit_code;
    };
    ASSERT_EQ(noise("a.rgb", "5", "7"), 0);
    ASSERT_EQ(noise("b.rgb", "5", "7"), 0);
    ASSERT_EQ(noise("c.rgb", "5", "8"), 0);
    ASSERT_EQ(noise("zero.rgb", "0", "7"), 0);
    EXPECT_EQ(hosttest::read_bytes(dir.file("a.rgb")), hosttest::read_bytes(dir.file("b.rgb")));
    EXPECT_NE(hosttest::read_bytes(dir.file("a.rgb")), hosttest::read_bytes(dir.file("c.rgb")));
    EXPECT_EQ(hosttest::read_bytes(dir.file("zero.rgb")),
              hosttest::read_bytes(dir.file("grey.rgb")));
    const auto frames = read_all(dir.file("a.rgb"), w, h);
    double sum = 0, sq = 0;
    for (std::uint32_t p : frames[0].pixels)
        for (int s : {0, 8, 16}) {
            const double d = double((p >> s) & 255) - 128;
            sum += d;
            sq += d * d;
        }
    const double n = 3.0 * w * h;
    EXPECT_NEAR(sum / n, 0, 0.2);
    // Rounding to whole levels adds 1/12 to the variance.
    EXPECT_NEAR(std::sqrt(sq / n - (sum / n) * (sum / n)), std::sqrt(25 + 1.0 / 12), 0.15);
}

// Checks the generator alone, before scaling and rounding to pixels. The seed is fixed and 200000
// draws put the standard error of the mean at about 0.0022, well inside the tolerance of 0.01.
TEST(HostFiles, GaussianNoiseMatchesTheNormalDistribution) {
    host::GaussianNoise noise(3);
    const int n = 200000;
    double sum = 0, sq = 0;
    int within_one = 0, within_two = 0;
    for (int i = 0; i < n; ++i) {
        const double x = noise.next();
        sum += x;
        sq += x * x;
        within_one += std::fabs(x) < 1;
        within_two += std::fabs(x) < 2;
    }
    EXPECT_NEAR(sum / n, 0, 0.01);
    EXPECT_NEAR(sq / n, 1, 0.01);
    // A normal distribution has 68.27% of its values within one standard deviation and 95.45%
    // within two. Mean and variance alone would not tell it from, say, a uniform one.
    EXPECT_NEAR(double(within_one) / n, 0.6827, 0.005);
    EXPECT_NEAR(double(within_two) / n, 0.9545, 0.003);
}

std::string record(int dx, int dy, int kind, int error, int split) {
    std::string r(36, '\0');
    const int words[4] = {dx, dy, kind, error};
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 4; ++b)
            r[std::size_t(4 * k + b)] = char((std::uint32_t(words[k]) >> (8 * b)) & 255);
    r[16] = char(split);
    return r;
}

TEST(HostFiles, VectorsPictureDrawsBlocksAndQuarters) {
    ScratchDir dir;
    // 32x16: two blocks. Frame 0 plain; frame 1: block 0 points 6 right, block 1 is split.
    const std::string header("\0\0\0\0", 4);
    const std::string frame0 = record(0, 0, 0, 0, 0) + record(0, 0, 0, 0, 0) +
                               record(0, 0, 0, 0, 0) + record(0, 0, 0, 0, 0);
    const std::string split_block = record(0, 0, 0, 9, 1) + record(0, -3, 0, 1, 0) +
                                    record(0, 0, 1, 1, 0) + record(0, 0, 2, 1, 0) +
                                    record(3, 0, 3, 1, 0);
    const std::string frame1 = record(6, 0, 0, 5, 0) + split_block + record(0, 0, 0, 0, 0) +
                               record(0, 0, 0, 0, 0);
    hosttest::write_bytes(dir.file("v.mvd"), header + frame0 + frame1);
    CliResult r = velvane({"vectors", "--mvd", dir.file("v.mvd"), "--size", "32x16", "--frame", "1",
                           "-o", dir.file("v.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    host::VideoInfo info;
    const auto pic = read_all(dir.file("v.png"), 0, 0, &info);
    ASSERT_EQ(info.width, 32);
    auto at = [&](int x, int y) { return pic[0].pixels[std::size_t(y * 32 + x)]; };
    EXPECT_EQ(at(11, 8),
              0x00ff00u);  // block 0's line, kind 0 green, from (7.5, 7.5) to (13.5, 7.5)
    EXPECT_EQ(at(20, 2), 0x00ff00u);   // quarter 0 points 3 up from (19.5, 3.5)
    EXPECT_EQ(at(30, 12), 0xff00ffu);  // quarter 3, kind 3 magenta, 3.5 right from (27.5, 11.5)
    EXPECT_EQ(at(8, 14), 0x4c4c4cu);   // untouched background: grey dimmed to 60%

    // Damaged files: cut inside frame 1, and a kind outside 0..3.
    hosttest::write_bytes(dir.file("cut.mvd"), header + frame0 + frame1.substr(0, 100));
    r = velvane({"vectors", "--mvd", dir.file("cut.mvd"), "--size", "32x16", "--frame", "1", "-o",
                 dir.file("cut.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("ends inside the fields of frame 1"), std::string::npos) << r.err;
    hosttest::write_bytes(dir.file("kind.mvd"), header + record(1, 1, 7, 0, 0) + frame0);
    r = velvane({"vectors", "--mvd", dir.file("kind.mvd"), "--size", "32x16", "--frame", "0", "-o",
                 dir.file("kind.png")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("has kind 7"), std::string::npos) << r.err;
    EXPECT_FALSE(hosttest::exists(dir.file("cut.png")));
    EXPECT_FALSE(hosttest::exists(dir.file("kind.png")));
}

// A recording replayed past its end: the filter's message, a non-zero exit,
// and the frames finished before it kept.
TEST(HostFiles, RaisedFilterErrorKeepsTheFinishedFrames) {
    ScratchDir dir;
    const std::string mvd = dir.file("r.mvd");
    const std::string rec = "Config(100, 0, 0, 0, \"x.txt\", 0, 0, 0, 1, \"" + mvd + "\", 0, 100)";
    const std::string play = "Config(100, 0, 0, 0, \"x.txt\", 0, 0, 0, 1, \"" + mvd + "\", 1, 100)";
    ASSERT_LT(mvd.size(), 50u);
    hosttest::write_bytes(mvd, "");  // recording appends to an existing file
    CliResult r = velvane({"run", "--module", tessfold_module, "-i", walkers, "--frames", "3",
                           "--config", rec, "-o", dir.file("rec.mkv"), "-y"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Three inputs, four run calls (the last frame fed again).
    r = velvane({"run", "--module", denoising_module, "-i", walkers, "--frames", "8", "--config",
                 play, "-o", dir.file("play.mkv")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(": Can't read motions from file!\n"), std::string::npos) << r.err;
    const auto played = read_all(dir.file("play.mkv"));
    const auto recorded = read_all(dir.file("rec.mkv"));
    // Calls 0 to 3 replayed; call 0's output is dropped by the alignment.
    ASSERT_EQ(played.size(), 3u);
    // Calls 1 and 2 saw the same frames in both runs (call 3 did not: the
    // recording fed its last frame again), so their outputs match.
    for (std::size_t k = 0; k < 2; ++k) EXPECT_EQ(played[k].pixels, recorded[k].pixels) << k;
}

// A header alone cannot make the host allocate a frame: the largest frame
// size the host takes, in files far too short to hold one, under an
// address-space limit smaller than one such frame.
TEST(HostFiles, DamagedHeaderCannotMakeTheHostAllocateAFrame) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit leaves";
#endif
    ScratchDir dir;
    hosttest::write_bytes(dir.file("huge.y4m"), "YUV4MPEG2 W32768 H8192 C444\nFRAME\nabc");
    hosttest::write_bytes(dir.file("empty.rgb"), "");
    struct Case {
        const char* file;
        const char* size;
        int exit_code;
        const char* message;
    };
    const Case cases[] = {
        {"huge.y4m", "", 1, "huge.y4m ends inside frame 0"},
        {"empty.rgb", " --size 32768x8192", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = dir.file(c.file), err = dir.file("err");
        std::string command = "ulimit -v 400000 && '";
        command.append(velvane_host).append("' compare '").append(input).append("' '");
        command.append(input).append("'").append(c.size).append(" >/dev/null 2>'").append(err) +=
            "'";
        const int code = hosttest::shell(command);
        const std::string text = hosttest::read_bytes(err);
        EXPECT_EQ(code, c.exit_code) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(text.find("out of memory"), std::string::npos) << text;
    }
}

// Ctrl-C while the input is still arriving through a pipe: the output is
// completed with the frames finished, and the exit is non-zero.
TEST(HostFiles, InterruptFinishesTheOutput) {
    ScratchDir dir;
    const std::string fifo = dir.file("in.y4m");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir.file("out.mkv"), err = dir.file("err");
    // Ctrl-C once the third frame is written, with the pipe still open.
    const pid_t pid = spawn_velvane(
        {"run", "--module", denoising_module, "-i", fifo, "-o", out, "--view", "source"}, err,
        "INT:2");
    ASSERT_GT(pid, 0);
    const int fd = open(fifo.c_str(), O_WRONLY);  // waits for velvane to open it
    ASSERT_GE(fd, 0);
    std::string data = "YUV4MPEG2 W16 H16 F25:1 C444\n";
    for (int k = 0; k < 3; ++k) data += "FRAME\n" + std::string(16 * 16 * 3, char(40 + 50 * k));
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    const int code = exit_status(pid);
    close(fd);
    EXPECT_EQ(code, 130);
    EXPECT_NE(hosttest::read_bytes(err).find("interrupted"), std::string::npos)
        << hosttest::read_bytes(err);
    const auto frames = read_all(out);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].pixels[0], host::yuv601_to_rgb(140, 140, 140));
}

// The same from a file, decoded ahead and encoded behind the filter on
// threads of their own: every frame written is whole and in its place.
TEST(HostFiles, InterruptWhileDecodingAheadKeepsWholeFrames) {
    const auto in = read_all(walkers);
    // Ctrl-C exits 130, SIGTERM 143, as shells report them.
    for (const auto& [signal, code] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        ScratchDir dir;
        const std::string out = dir.file("out.mkv"), err = dir.file("err");
        // The signal once frame 10 is written, with frames decoded ahead.
        const pid_t pid = spawn_velvane(
            {"run", "--module", VELVANE_DELAY_MODULE_PATH, "-i", walkers, "-o", out}, err,
            std::string(signal == SIGINT ? "INT" : "TERM") + ":10");
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exit_status(pid), code) << hosttest::read_bytes(err);
        const auto frames = read_all(out);
        ASSERT_GE(frames.size(), 1u);
        ASSERT_LT(frames.size(), in.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            auto want = in[k].pixels;
            want[0] = std::uint32_t(k);
            EXPECT_EQ(frames[k].pixels, want) << "frame " << k;
        }
    }
}

// Ctrl-C during the demo, while it writes its own videos and while its jobs
// write theirs: no temporary file is left, and the exit says it was interrupted.
TEST(HostFiles, InterruptedDemoLeavesNoPartFiles) {
    // Frame 10 of the noisy input the demo writes itself, and of the
    // output that its first job writes.
    for (const char* interrupt : {"INT:10:noisy.mkv", "INT:10:denoising.mkv"}) {
        SCOPED_TRACE(interrupt);
        ScratchDir dir;
        const std::string out = dir.file("demo"), err = dir.file("err");
        const pid_t pid = spawn_velvane(
            {"demo", "--clip", walkers, "--out", out, "--denoising", denoising_module, "--tessfold",
             tessfold_module, "--quiet"},
            err, interrupt);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exit_status(pid), 130) << hosttest::read_bytes(err);
        EXPECT_EQ(hosttest::run_leftovers(out), std::vector<std::string>{});
    }
}

TEST(HostFiles, VectorsOfARealRecording) {
    ScratchDir dir;
    const std::string mvd = dir.file("r.mvd");
    ASSERT_LT(mvd.size(), 50u);
    const CliResult r = velvane(
        {"run", "--module", denoising_module, "-i", walkers, "--frames", "4", "--config",
         "Config(100, 1, 0, 0, \"x.txt\", 0, 0, 0, 1, \"" + mvd + "\", 0, 100)", "-o",
         dir.file("rec.mkv")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* field : {"prev", "next"}) {
        const CliResult v = velvane({"vectors", "--mvd", mvd, "--size", "384x288", "--frame", "4",
                                     "--field", field, "-i", walkers, "--scale", "2", "-y", "-o",
                                     dir.file("v.png")});
        ASSERT_EQ(v.exit_code, 0) << v.err;
        host::VideoInfo info;
        read_all(dir.file("v.png"), 0, 0, &info);
        EXPECT_EQ(info.width, 768);
        EXPECT_EQ(info.height, 576);
    }
    // Five run calls were recorded (the last frame fed again); there is no sixth.
    const CliResult v = velvane(
        {"vectors", "--mvd", mvd, "--size", "384x288", "--frame", "5", "-o", dir.file("none.png")});
    EXPECT_EQ(v.exit_code, 1);
    EXPECT_NE(v.err.find(mvd + " holds 5 recorded run calls at 384x288; there is no frame 5"),
              std::string::npos)
        << v.err;
    // Another size does not fit the file.
    const CliResult wrong = velvane({"vectors", "--mvd", mvd, "--size", "320x240", "--frame", "0",
                                     "-o", dir.file("wrong.png")});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_NE(wrong.err.find("(was it recorded at another size than 320x240?)"), std::string::npos)
        << wrong.err;
    EXPECT_FALSE(hosttest::exists(dir.file("wrong.png")));
}

}  // namespace

namespace {

// Capping the kernels changes the speed, never the frames.
TEST(HostFiles, EveryCpuLevelGivesTheSameOutput) {
    ScratchDir dir;
    for (const char* module : {denoising_module, tessfold_module}) {
        // Emptied for each module: the levels are compared within a module, not between the two.
        std::string first;
        for (const char* level : {"scalar", "sse2", "avx2", "auto"}) {
            const CliResult r = velvane({"run", "--module", module, "-i", walkers, "--frames", "4",
                                         "--cpu", level, "-y", "-o", dir.file("out.rgb")});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const std::string bytes = hosttest::read_bytes(dir.file("out.rgb"));
            // Four frames at four bytes a pixel. Since the size is not zero, first is empty only
            // in the first round.
            ASSERT_EQ(bytes.size(), 4u * 384 * 288 * 4);
            // The scalar run comes first and is the reference for the others. The strings are
            // compared inside EXPECT_TRUE so that a mismatch does not print some 1.7 MB of bytes.
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << module << " at " << level;
        }
    }
}

}  // namespace
