// SPDX-License-Identifier: GPL-2.0-or-later
// The host's own conversions (.y4m through BT.601 limited range, .rgb words)
// and the colour matrix and range it assumes for FFmpeg input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "host/io/video_io.h"
#include "host/io/yuv.h"
#include "tests/host/host_support.h"

namespace {

using hosttest::read_all;
using hosttest::ScratchDir;

// Checks the host's pixel conversions from single colours up to whole video files. The first tests
// compare the YUV functions with known colours, a floating-point formula and hand-worked chroma
// means. Those functions then supply the expected pixels for the .y4m tests, while the .rgb test
// compares words and bytes directly. Files go through a scratch directory: bytes or frames are
// written, then read back through the host's reader. The last test has the ffmpeg tool encode flat
// pictures and compares the host's decoding with a separate matrix calculation, so it doesn't lean
// on the host's own YUV code.
int channel(std::uint32_t w, int shift) { return int((w >> shift) & 255); }

struct YuvCase {
    int y, u, v;
    std::uint32_t rgb;
};

// Limited-range end points and the primaries as BT.601 puts them.
TEST(HostYuv, KnownColours) {
    const YuvCase cases[] = {
        {16, 128, 128, 0x000000}, {235, 128, 128, 0xffffff}, {126, 128, 128, 0x808080},
        {82, 90, 240, 0xff0000},  {145, 54, 34, 0x00ff00},   {41, 240, 110, 0x0000ff},
        {0, 128, 128, 0x000000},  {255, 128, 128, 0xffffff},  // footroom and headroom clamp
    };
    for (const YuvCase& c : cases) {
        const std::uint32_t got = host::yuv601_to_rgb(c.y, c.u, c.v);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(channel(got, shift), channel(c.rgb, shift), 1)
                << "Y " << c.y << " U " << c.u << " V " << c.v;
        if (c.y >= 16 && c.y <= 235) {
            const host::Yuv back = host::rgb_to_yuv601(c.rgb);
            EXPECT_NEAR(back.y, c.y, 1);
            EXPECT_NEAR(back.u, c.u, 1);
            EXPECT_NEAR(back.v, c.v, 1);
        }
    }
}

TEST(HostYuv, RoundTripOfEveryColourStaysWithinThreeLevels) {
    int worst = 0;
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7) {
                const std::uint32_t rgb = std::uint32_t(r << 16 | g << 8 | b);
                const host::Yuv yuv = host::rgb_to_yuv601(rgb);
                // BT.601 in limited range, within the rounding of 8-bit coefficients.
                const double y601 = 16 + 219.0 / 255 * (0.299 * r + 0.587 * g + 0.114 * b);
                const double u601 = 128 + 224.0 / 255 * (-0.168736 * r - 0.331264 * g + 0.5 * b);
                const double v601 = 128 + 224.0 / 255 * (0.5 * r - 0.418688 * g - 0.081312 * b);
                ASSERT_NEAR(yuv.y, y601, 1.0) << r << "," << g << "," << b;
                ASSERT_NEAR(yuv.u, u601, 1.0) << r << "," << g << "," << b;
                ASSERT_NEAR(yuv.v, v601, 1.0) << r << "," << g << "," << b;
                ASSERT_GE(yuv.y, 16);
                ASSERT_LE(yuv.y, 235);
                ASSERT_GE(yuv.u, 16);
                ASSERT_LE(yuv.u, 240);
                ASSERT_GE(yuv.v, 16);
                ASSERT_LE(yuv.v, 240);
                const std::uint32_t back = host::yuv601_to_rgb(yuv.y, yuv.u, yuv.v);
                for (int shift : {16, 8, 0})
                    worst = std::max(worst, std::abs(channel(back, shift) - channel(rgb, shift)));
            }
    EXPECT_LE(worst,
              3);  // 219 luma levels for 256: a level and a half each way, plus chroma rounding
}

// 4:2:0 chroma is the rounded mean of each 2x2 block; an odd edge averages
// what it has.
TEST(HostYuv, ChromaOf420IsTheBlockMean) {
    host::YuvPlanes p;
    // Chroma sizes round up, so 3 pixels need 2 samples each way, and the last column and row of
    // chroma cover partial blocks.
    host::resize_planes(p, 3, 3, host::ChromaFormat::yuv420);
    ASSERT_EQ(p.chroma_width, 2);
    ASSERT_EQ(p.chroma_height, 2);
    // Blue and red alternate in the first 2x2 block; the rest is grey.
    std::vector<std::uint32_t> rgb = {0x0000ff, 0xff0000, 0x808080, 0xff0000, 0x0000ff,
                                      0x808080, 0x808080, 0x808080, 0xff00ff};
    host::rgb_to_planes(rgb.data(), p);
    const host::Yuv blue = host::rgb_to_yuv601(0x0000ff), red = host::rgb_to_yuv601(0xff0000);
    // The first block is pixels 0, 1, 3 and 4: two blue and two red. Adding 2 before dividing by 4
    // rounds to nearest; with U of 240 and 90 that is (480 + 180 + 2) / 4 = 165.
    EXPECT_EQ(p.u[0], (2 * blue.u + 2 * red.u + 2) / 4);
    EXPECT_EQ(p.v[0], (2 * blue.v + 2 * red.v + 2) / 4);
    EXPECT_EQ(p.u[3], host::rgb_to_yuv601(0xff00ff).u);  // bottom-right: one pixel
    // Luma keeps full resolution, so index 4 is row 1, column 1 of the 3x3 picture and holds that
    // pixel's own value, not a mean.
    EXPECT_EQ(p.y[4], blue.y);
    // Back to RGB, chroma repeats over its block.
    std::vector<std::uint32_t> back(9);
    host::planes_to_rgb(p, back.data());
    EXPECT_EQ(back[0], host::yuv601_to_rgb(p.y[0], p.u[0], p.v[0]));
    // Pixel 4 has its own luma but shares chroma sample 0 with pixel 0.
    EXPECT_EQ(back[4], host::yuv601_to_rgb(p.y[4], p.u[0], p.v[0]));
    EXPECT_EQ(back[8], host::yuv601_to_rgb(p.y[8], p.u[3], p.v[3]));
}

std::vector<std::uint32_t> gradient(int w, int h, int seed) {
    std::vector<std::uint32_t> f(std::size_t(w) * h);
    for (int i = 0; i < w * h; ++i)
        f[std::size_t(i)] = std::uint32_t(((i * 37 + seed) & 255) << 16 |
                                          ((i * 11 + 3 * seed) & 255) << 8 |
                                          ((i * 5 + 7 * seed) & 255));
    return f;
}

TEST(HostRawVideo, WordsRoundTripExactlyAndTheTopByteIsIgnored) {
    ScratchDir dir;
    const int w = 5, h = 3;
    std::vector<std::vector<std::uint32_t>> frames = {gradient(w, h, 1), gradient(w, h, 2)};
    std::vector<std::vector<std::uint32_t>> with_top = frames;
    for (auto& f : with_top)
        for (auto& p : f) p |= 0xab000000u;
    hosttest::write_bytes(dir.file("in.rgb"), hosttest::raw_bytes(with_top));
    // Raw words carry no header, so the reader has to be told the size; the frame count then
    // follows from the file's length.
    const auto read = read_all(dir.file("in.rgb"), w, h);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].pixels, frames[0]);
    EXPECT_EQ(read[1].pixels, frames[1]);
    EXPECT_EQ(read[1].number, 1);

    host::VideoInfo info;
    info.width = w;
    info.height = h;
    auto writer = host::open_video_writer(dir.file("out.rgb"), info);
    for (const auto& f : read) writer->write(f);
    // The writer object is still alive when the file is read below, so finish() must leave the
    // output complete without help from the destructor.
    writer->finish();
    EXPECT_EQ(hosttest::read_bytes(dir.file("out.rgb")), hosttest::raw_bytes(frames));
}

TEST(HostY4m, ReadsSamplesThroughBt601LimitedRange) {
    ScratchDir dir;
    // 2x2 frames, one of each chroma layout, samples chosen by hand.
    const std::string y444 =
        "YUV4MPEG2 W2 H2 F30000:1001 Ip A1:1 C444\nFRAME\n"
        "\x10\xeb\x7e\x52"
        "\x80\x80\x80\x5a"
        "\x80\x80\x80\xf0";
    hosttest::write_bytes(dir.file("a.y4m"), y444);
    auto frames = read_all(dir.file("a.y4m"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pixels[0], 0x000000u);
    EXPECT_EQ(frames[0].pixels[1], 0xffffffu);
    EXPECT_EQ(frames[0].pixels[2], host::yuv601_to_rgb(126, 128, 128));
    EXPECT_EQ(frames[0].pixels[3], host::yuv601_to_rgb(82, 90, 240));

    const std::string y420 = std::string("YUV4MPEG2 W2 H2 F25:1 C420jpeg\nFRAME\n") +
                             "\x10\x20\x30\x40" + "\x5a" + "\xf0" + "FRAME\n" + "\x50\x50\x50\x50" +
                             "\x80" + "\x80";
    hosttest::write_bytes(dir.file("b.y4m"), y420);
    auto reader = host::open_video_reader(dir.file("b.y4m"));
    EXPECT_EQ(reader->info().rate_num, 25);
    EXPECT_EQ(reader->info().y4m_chroma, host::ChromaFormat::yuv420);
    frames = read_all(dir.file("b.y4m"));
    ASSERT_EQ(frames.size(), 2u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frames[0].pixels[std::size_t(i)], host::yuv601_to_rgb(16 * (i + 1), 0x5a, 0xf0));
    EXPECT_EQ(frames[1].pixels[0], host::yuv601_to_rgb(0x50, 128, 128));
}

TEST(HostY4m, WriterAndReaderAgree) {
    ScratchDir dir;
    const int w = 7, h = 5;  // odd, so 4:2:0 has partial chroma blocks
    // Both rounds write the same path, so the second replaces the first round's file.
    for (auto chroma : {host::ChromaFormat::yuv444, host::ChromaFormat::yuv420}) {
        host::VideoInfo info;
        info.width = w;
        info.height = h;
        info.rate_num = 30000;
        info.rate_den = 1001;
        host::WriterOptions o;
        o.y4m_chroma = chroma;
        host::Frame f;
        f.pixels = gradient(w, h, 3);
        auto writer = host::open_video_writer(dir.file("c.y4m"), info, o);
        writer->write(f);
        // Writing the frame twice lets the check on frames[1] catch a wrong plane size, which
        // would shift where the second frame starts.
        writer->write(f);
        writer->finish();
        auto reader = host::open_video_reader(dir.file("c.y4m"));
        EXPECT_EQ(reader->info().width, w);
        EXPECT_EQ(reader->info().rate_num, 30000);
        EXPECT_EQ(reader->info().rate_den, 1001);
        EXPECT_EQ(reader->info().y4m_chroma, chroma);
        // What was written is exactly the planes of the frame.
        host::YuvPlanes planes;
        host::resize_planes(planes, w, h, chroma);
        host::rgb_to_planes(f.pixels.data(), planes);
        std::vector<std::uint32_t> expected(std::size_t(w) * h);
        host::planes_to_rgb(planes, expected.data());
        const auto frames = read_all(dir.file("c.y4m"));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].pixels, expected);
        // Only 4:4:4 is compared with the source picture: in 4:2:0, neighbouring pixels of this
        // gradient share chroma and may end up far from their original colours.
        if (chroma == host::ChromaFormat::yuv444) {
            for (std::size_t i = 0; i < expected.size(); ++i)
                for (int shift : {16, 8, 0})
                    EXPECT_NEAR(channel(expected[i], shift), channel(f.pixels[i], shift), 2);
        }
    }
}

// Frames coded on several encoders at once (FFV1 lanes, PNG pictures on
// several threads) come back exactly and in order, whichever encoder coded
// each; FFV1 keeps their uneven timestamps too.
TEST(HostParallelEncoding, FramesComeBackExactlyInOrder) {
    const int w = 37, h = 23;  // odd, so the 16 slices are uneven
    struct Case {
        const char* name;
        int encoders;
    };
    host::VideoInfo info;
    info.width = w;
    info.height = h;
    info.time_base_num = 1;
    info.time_base_den = 1000;
    for (const Case c :
         {Case{"o.mkv", 1}, Case{"o.mkv", 3}, Case{"o.mkv", 4}, Case{"f%02d.png", 0}}) {
        ScratchDir dir;
        host::WriterOptions o;
        o.encoders = c.encoders;
        std::vector<host::Frame> written(11);  // not a multiple of any lane count
        std::int64_t pts = 0;
        for (std::size_t k = 0; k < written.size(); ++k) {
            written[k].pixels = gradient(w, h, int(k) * 29 + 1);
            written[k].pts = pts;
            written[k].duration = 30 + std::int64_t(k % 3) * 7;  // an uneven frame rate
            pts += written[k].duration;
        }
        {
            auto writer = host::open_video_writer(dir.file(c.name), info, o);
            for (const host::Frame& f : written) writer->write(f);
            writer->finish();
        }
        const auto frames = read_all(dir.file(c.name));
        const std::string what = std::string(c.name) + ", " + std::to_string(c.encoders);
        ASSERT_EQ(frames.size(), written.size()) << what;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(frames[k].pixels, written[k].pixels) << what << ", frame " << k;
            if (c.encoders > 0) {
                EXPECT_EQ(frames[k].pts, written[k].pts) << what << ", frame " << k;
            }
        }
    }
}

// A flat picture of exact YUV samples, losslessly encoded by the ffmpeg tool
// with the given colour tags, decoded by the host.
std::uint32_t decode_flat(const ScratchDir& dir, int y, int u, int v, const std::string& tags,
                          std::string* description, int w = 16, int h = 16) {
    // Raw yuv444p is three full-size planes one after another, so a 16x16 frame takes 768 bytes.
    std::string bytes(std::size_t(w * h), char(y));
    bytes += std::string(std::size_t(w * h), char(u));
    bytes += std::string(std::size_t(w * h), char(v));
    hosttest::write_bytes(dir.file("flat.yuv"), bytes);
    // Size and pixel format stand before -i because the raw input has no header to give them. The
    // tags stand after it, which makes them options of the output. -y lets each case replace the
    // previous flat.mkv.
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s " +
                            std::to_string(w) + "x" + std::to_string(h) + " -i '" +
                            dir.file("flat.yuv") + "' -c:v ffv1 " + tags + " '" +
                            dir.file("flat.mkv") + "'";
    // All bits set marks a failure. It differs from white, 0x00ffffff, and the caller tests for it
    // before comparing colours.
    if (hosttest::shell(cmd) != 0) return 0xffffffffu;
    auto reader = host::open_video_reader(dir.file("flat.mkv"));
    host::Frame f;
    if (!reader->read(f)) return 0xffffffffu;
    *description = reader->info().description;
    // The centre pixel stands for the whole flat picture; at 16x16 it is index 8 * 16 + 8 = 136.
    return f.pixels[std::size_t(h / 2 * w + w / 2)];
}

// The luma weights of red and blue; green's is what remains of 1. The flag chooses between full
// and limited scaling of the samples.
struct Matrix {
    double kr, kb;
    bool full;
};

// Undoes the matrix in floating point. For 100, 80, 200 in limited range, BT.601 gives red 213,
// green 58, blue 1, while BT.709 gives red 227 and a blue below zero that clamps to 0.
std::uint32_t expected_rgb(const Matrix& m, int y, int u, int v) {
    const double kg = 1 - m.kr - m.kb;
    const double yy = m.full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = m.full ? (u - 128) / 255.0 : (u - 128) / 224.0;
    const double pr = m.full ? (v - 128) / 255.0 : (v - 128) / 224.0;
    const double r = yy + 2 * (1 - m.kr) * pr;
    const double b = yy + 2 * (1 - m.kb) * pb;
    // Green is solved from the luma equation, so it needs red and blue first, and needs them
    // before clamping.
    const double g = (yy - m.kr * r - m.kb * b) / kg;
    auto level = [](double x) {
        const long l = std::lround(x * 255);
        return std::uint32_t(l < 0 ? 0 : (l > 255 ? 255 : l));
    };
    return level(r) << 16 | level(g) << 8 | level(b);
}

// Without a matrix tag the size decides: BT.709 from 1280x720 (either side) on.
TEST(HostFfmpegInput, UsesTheColourTagsAndGuessesTheMatrixFromTheSizeWithout) {
    if (!hosttest::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    ScratchDir dir;
    const Matrix bt601{0.299, 0.114, false}, bt709{0.2126, 0.0722, false},
        bt601_full{0.299, 0.114, true};
    struct Case {
        const char* tags;
        Matrix matrix;
        const char* described;
        int w = 16, h = 16;
    };
    const Case cases[] = {
        {"", bt601, "BT.601 (guessed from the size), limited range (assumed)"},
        {"-colorspace bt709 -color_range tv", bt709, "BT.709, limited range"},
        {"-colorspace smpte170m -color_range pc", bt601_full, "BT.601, full range"},
        {"-color_range pc", bt601_full, "BT.601 (guessed from the size), full range"},
        {"", bt709, "BT.709 (guessed from the size), limited range (assumed)", 1280, 8},
        {"", bt709, "BT.709 (guessed from the size)", 8, 720},
        {"", bt601, "BT.601 (guessed from the size)", 1279, 719},
        {"-colorspace smpte170m", bt601, "BT.601, limited range (assumed)", 1920, 16},
    };
    // Samples far enough from grey that the matrices and ranges differ by many levels.
    const int samples[][3] = {{100, 80, 200}, {180, 170, 60}, {60, 200, 120}};
    for (const Case& c : cases)
        for (const auto& s : samples) {
            std::string description;
            const std::uint32_t got = decode_flat(dir, s[0], s[1], s[2], c.tags, &description, c.w,
                                                  c.h);
            ASSERT_NE(got, 0xffffffffu) << c.tags;
            EXPECT_NE(description.find(c.described), std::string::npos) << description;
            const std::uint32_t want = expected_rgb(c.matrix, s[0], s[1], s[2]);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(channel(got, shift), channel(want, shift), 1)
                    << "tags '" << c.tags << "' YUV " << s[0] << " " << s[1] << " " << s[2];
        }
}

// A file FFmpeg opens and the host then refuses: a clear error, and the
// demuxer freed on the way out (the sanitizer suite's leak check fails the
// test otherwise). A 10-bit .y4m goes to FFmpeg; its width is over the cap.
TEST(HostFfmpegInput, RefusedFileFreesWhatItOpened) {
    ScratchDir dir;
    hosttest::write_bytes(dir.file("wide.y4m"), "YUV4MPEG2 W40000 H16 F25:1 C444p10\nFRAME\n");
    try {
        host::open_video_reader(dir.file("wide.y4m"));
        FAIL() << "the reader took a 40000-sample row";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("frame size 40000x16 is too large"), std::string::npos)
            << e.what();
    }
}

}  // namespace
