// SPDX-License-Identifier: GPL-2.0-or-later
// The FFmpeg reader's decoding and conversion threads: the frames, their
// order and their errors are those of reading on one thread, whatever order
// the converters finish in, and a stopped reader goes on where it stopped.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ffmpeg/decode.h"
#include "host/ffmpeg/rgb_stages.h"
#include "host/io/formats.h"
#include "tests/host/host_support.h"

namespace host {
namespace {

using hosttest::ScratchDir;

// `frames` frames numbered from 0, every third one concealed, the frame's
// number in every word; decoding throws at `throw_at_decode`.
RgbStages::Work counting(int frames, int throw_at_decode = -1) {
    auto next = std::make_shared<int>(0);
    RgbStages::Work work;
    work.decode = [=](AVFrame*, Frame& f, bool& damaged) {
        if (*next == throw_at_decode) throw std::runtime_error("decode " + std::to_string(*next));
        if (*next == frames) return false;
        damaged = *next % 3 == 1;
        f.number = (*next)++;
        f.pts = f.number * 2;
        return true;
    };
    work.convert = [](ToRgb&, const AVFrame*, Frame& f) {
        f.pixels.assign(16, std::uint32_t(f.number));
    };
    return work;
}

// A latch the test opens: what waits on it goes on only then.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

TEST(RgbStages, FramesComeOutInOrderWhateverOrderTheConvertersFinishIn) {
    // Frame 0's converter waits until frame 3 is converted, so the three
    // other converters finish first.
    Gate last_done;
    RgbStages::Work work = counting(40);
    const auto convert = work.convert;
    work.convert = [&, convert](ToRgb& t, const AVFrame* p, Frame& f) {
        if (f.number == 0) last_done.wait();
        convert(t, p, f);
        if (f.number == 3) last_done.release();
    };
    // Four converters, and room for frames 1 to 3 beside frame 0.
    RgbStages stages(std::move(work), 4, 1);
    Frame f;
    for (int k = 0; k < 40; ++k) {
        bool damaged = false;
        ASSERT_TRUE(stages.read(f, damaged)) << k;
        EXPECT_EQ(f.number, k);
        EXPECT_EQ(f.pts, 2 * k);
        EXPECT_EQ(damaged, k % 3 == 1) << k;
        ASSERT_EQ(f.pixels.size(), 16u);
        EXPECT_EQ(f.pixels[15], std::uint32_t(k));
    }
    bool damaged = false;
    EXPECT_FALSE(stages.read(f, damaged));
    EXPECT_FALSE(stages.read(f, damaged));
}

TEST(RgbStages, ErrorsComeAtTheirFrameAfterTheFramesBefore) {
    struct Case {
        const char* name;
        int decode_throws_at, convert_throws_at;
        int frames_before;
        bool more_after;  // frames follow a conversion's error
    };
    const Case cases[] = {
        {"decoding", 5, -1, 5, false},
        {"decoding the first", 0, -1, 0, false},
        {"converting", -1, 6, 6, true},
    };
    for (const Case& c : cases) {
        RgbStages::Work work = counting(12, c.decode_throws_at);
        const auto convert = work.convert;
        work.convert = [=](ToRgb& t, const AVFrame* p, Frame& f) {
            if (f.number == c.convert_throws_at) throw std::runtime_error("convert");
            convert(t, p, f);
        };
        RgbStages stages(std::move(work), 3, 2);
        Frame f;
        bool damaged = false;
        for (int k = 0; k < c.frames_before; ++k) {
            ASSERT_TRUE(stages.read(f, damaged)) << c.name << " " << k;
            EXPECT_EQ(f.number, k) << c.name;
        }
        EXPECT_THROW(stages.read(f, damaged), std::runtime_error) << c.name;
        if (c.more_after) {
            ASSERT_TRUE(stages.read(f, damaged)) << c.name;
            EXPECT_EQ(f.number, c.frames_before + 1) << c.name;
        } else {
            EXPECT_FALSE(stages.read(f, damaged)) << c.name;
        }
    }
}

TEST(RgbStages, GivingUpEndsTheWaitWhileDecodingIsHeld) {
    Gate go;
    RgbStages::Work work = counting(3);
    const auto decode = work.decode;
    work.decode = [&, decode](AVFrame* p, Frame& f, bool& d) {
        go.wait();
        return decode(p, f, d);
    };
    RgbStages stages(std::move(work), 2, 1);
    Frame f;
    bool damaged = false;
    int asked = 0;
    // Nothing comes while decoding is held: only giving up ends the read.
    EXPECT_FALSE(stages.read(f, damaged, [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
    go.release();
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(stages.read(f, damaged));
        EXPECT_EQ(f.number, k);
    }
    EXPECT_FALSE(stages.read(f, damaged));
}

TEST(RgbStages, AStoppedStageGoesOnWhereItStopped) {
    RgbStages stages(counting(30), 3, 2);
    Frame f;
    bool damaged = false;
    for (int k = 0; k < 30; ++k) {
        ASSERT_TRUE(stages.read(f, damaged));
        EXPECT_EQ(f.number, k);
        if (k % 7 == 3) stages.stop();  // frames decoded ahead are kept
    }
    EXPECT_FALSE(stages.read(f, damaged));
}

// The same frames through the reader's threads as read on one thread, for
// the inputs whose conversion differs: 8-bit 4:2:0, 10-bit 4:2:2, 4:4:4,
// alpha, RGB copied as it is, full-range JPEG, a PNG sequence.
TEST(StagedReader, GivesTheFramesOfOneThread) {
    ScratchDir dir;
    struct Case {
        const char* name;
        const char* encode;
    };
    const Case cases[] = {
        {"yuv420p.mkv", "-c:v ffv1 -pix_fmt yuv420p"},
        {"yuv422p10.mkv", "-c:v ffv1 -pix_fmt yuv422p10le"},
        {"yuv444p.mkv", "-c:v ffv1 -pix_fmt yuv444p"},
        {"yuva420p.mkv", "-c:v ffv1 -pix_fmt yuva420p"},
        {"bgr0.mkv", "-c:v ffv1 -pix_fmt bgr0"},
        {"mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p"},
        {"picture%02d.png", "-pix_fmt rgb24"},
    };
    int converters = 0;
    for (const Case& c : cases) {
        converters = converters % 3 + 1;  // one to three, in turn
        const std::string path = dir.file(c.name);
        ASSERT_EQ(hosttest::shell("ffmpeg -v error -y -f lavfi -i \"testsrc2=size=90x62:rate=10:"
                                  "duration=2.3,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                                  "b='b(X,Y)':a='mod(X*5+Y+N*9,256)'\" " +
                                  std::string(c.encode) + " '" + path + "'"),
                  0)
            << c.name;
        const std::vector<Frame> one = hosttest::read_all(path);
        ASSERT_EQ(one.size(), 23u) << c.name;
        auto reader = open_video_reader(path, ReaderOptions{});
        auto* staged = dynamic_cast<StagedReader*>(reader.get());
        ASSERT_NE(staged, nullptr) << c.name;
        staged->set_converter_threads(converters);
        Frame f;
        for (std::size_t k = 0; k < one.size(); ++k) {
            // Stopped once on the way, and read on by the reader's own read.
            const bool got = k == 11 ? reader->read(f) : staged->read_staged(f, {});
            ASSERT_TRUE(got) << c.name << " " << k;
            if (k == 10) staged->stop_stages();
            EXPECT_EQ(f.number, one[k].number) << c.name;
            EXPECT_EQ(f.pts, one[k].pts) << c.name;
            EXPECT_EQ(f.duration, one[k].duration) << c.name;
            EXPECT_TRUE(f.pixels == one[k].pixels) << c.name << " frame " << k;
            EXPECT_TRUE(f.alpha == one[k].alpha) << c.name << " frame " << k;
        }
        EXPECT_FALSE(staged->read_staged(f, {})) << c.name;
        EXPECT_GT(staged->stages_busy(), 0) << c.name;
    }
}

}  // namespace
}  // namespace host
