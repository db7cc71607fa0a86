// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's pass without copies: the filter reads the input frames and
// writes the output frames themselves, which then go to the writer as they
// are, and every kind of pass gives what the instance's own buffers give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/module/plugin_host.h"
#include "host/run/pass.h"
#include "host/run/stages.h"
#include "tests/support/module_paths.h"

namespace {

constexpr int width = 40, height = 24;
constexpr std::uint32_t dirt = 0xdeadbeefu;

// Moving texture: the filter's output differs from its input and from frame
// to frame.
std::vector<host::Frame> clip(int count) {
    std::vector<host::Frame> frames(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        host::Frame& f = frames[std::size_t(k)];
        f.number = k;
        f.pts = 3 * k;
        f.duration = 3;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                const std::uint32_t v = std::uint32_t((c + 2 * k) * 37 ^ r * 91 ^ (c * r + k) % 23);
                f.pixels.push_back((v * 0x010305u) & 0xffffffu);
            }
    }
    return frames;
}

struct Output {
    std::vector<std::uint32_t> pixels;
    std::int64_t number, pts, input;
    bool operator==(const Output&) const = default;
};

struct PassRun {
    std::vector<Output> outputs;
    int into_taken_buffer = 0;  // outputs written into a buffer the taker gave
    bool own_destination_used = false;
};

enum class Taker { keeps, swaps };

// A pass over the clip. A swapping taker takes each output frame and leaves
// a buffer of its own in its place: full of dirt, or empty, in turn.
PassRun run(const std::string& script, host::PassOptions options, Taker taker) {
    host::PluginModule module(denoising_module);
    host::FilterInstance instance(module);
    instance.apply_script(script);
    const std::vector<host::Frame> frames = clip(7);
    std::size_t next = 0;
    PassRun result;
    std::vector<host::Frame> taken;
    const std::uint32_t* given = nullptr;
    const host::PassResult r = host::run_pass(
        instance, width, height,
        [&](host::Frame& f) {
            if (next >= frames.size()) return false;
            f = frames[next++];
            return true;
        },
        [&](host::Frame& out, const host::Frame& in) {
            result.outputs.push_back({out.pixels, out.number, out.pts, in.number});
            if (taker == Taker::keeps) return;
            if (given && out.pixels.data() == given) ++result.into_taken_buffer;
            taken.push_back(std::move(out));
            out = host::Frame{};
            if (taken.size() % 2 == 1) out.pixels.assign(std::size_t(width) * height, dirt);
            given = out.pixels.empty() ? nullptr : out.pixels.data();
        },
        options);
    EXPECT_EQ(r.filter_error, "");
    EXPECT_EQ(r.inputs, 7);
    result.own_destination_used = std::any_of(instance.destination_bytes().begin(),
                                              instance.destination_bytes().end(),
                                              [](std::uint8_t b) { return b != 0; });
    return result;
}

std::string config(int draw_nothing, int show_source) {
    return "Config(100, 0, " + std::to_string(draw_nothing) + ", 0, \"x.txt\", " +
           std::to_string(show_source) + ", 0, 0, 0, \"v.mvd\", 0, 100)";
}

struct PassCase {
    const char* name;
    std::string script;
    bool per_call, lagging;
    std::size_t outputs;
};

class PassKinds : public ::testing::TestWithParam<PassCase> {};

// The reference is the instance's own buffers (a padded pitch) with the
// destination kept between calls: the editor's way, a copy each way.
TEST_P(PassKinds, FramesOfTheirOwnGiveWhatTheInstanceBuffersGive) {
    const PassCase& c = GetParam();
    host::PassOptions options;
    options.per_call = c.per_call;
    options.lagging = c.lagging;
    host::PassOptions padded = options;
    padded.pitch = width * 4 + 64;
    const PassRun reference = run(c.script, padded, Taker::keeps);
    ASSERT_EQ(reference.outputs.size(), c.outputs);
    for (const Output& o : reference.outputs) EXPECT_EQ(o.number, o.input);

    const PassRun kept = run(c.script, options, Taker::keeps);
    const PassRun swapped = run(c.script, options, Taker::swaps);
    const PassRun padded_swapped = run(c.script, padded, Taker::swaps);
    EXPECT_TRUE(kept.outputs == reference.outputs);
    EXPECT_TRUE(swapped.outputs == reference.outputs);
    EXPECT_TRUE(padded_swapped.outputs == reference.outputs);
    // At the frames' own pitch the filter wrote every output straight into
    // the buffer the taker had left, never into the instance's.
    EXPECT_EQ(swapped.into_taken_buffer, int(c.outputs / 2));
    EXPECT_FALSE(swapped.own_destination_used);
    EXPECT_FALSE(kept.own_destination_used);
}

INSTANTIATE_TEST_SUITE_P(Cases, PassKinds,
                         ::testing::Values(
                             // One frame behind: the first call's output dropped, the last
                             // frame fed once more.
                             PassCase{"aligned", config(0, 0), false, true, 7},
                             PassCase{"source_view", config(0, 1), false, false, 7},
                             PassCase{"per_call", config(0, 0), true, true, 7},
                             // Nothing drawn: the cleared destination shows through the dirt.
                             PassCase{"per_call_draw_nothing", config(1, 0), true, true, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PassCleared, DrawNothingPerCallGivesZerosOverDirt) {
    host::PassOptions options;
    options.per_call = true;
    for (const Output& o : run(config(1, 0), options, Taker::swaps).outputs)
        EXPECT_TRUE(std::all_of(o.pixels.begin(), o.pixels.end(), [](std::uint32_t p) {
            return p == 0;
        })) << o.number;
}

// The first call's destination may come from the taker, e.g. a buffer its
// writer made ahead: the filter writes into that buffer itself, unless it
// has another size, which makes a new frame of zeros. The module that draws
// nothing shows what the destination held.
TEST(PassFirstDestination, IsTheTakersBufferUnlessItHasAnotherSize) {
    for (const std::size_t words : {std::size_t(width) * height, std::size_t(width)}) {
        host::PluginModule module(denoising_module);
        host::FilterInstance instance(module);
        instance.apply_script(config(1, 0));
        const std::vector<host::Frame> frames = clip(1);
        bool fed = false;
        const std::uint32_t* given = nullptr;
        std::vector<std::uint32_t> first;
        const std::uint32_t* written_into = nullptr;
        host::PassOptions options;
        options.lagging = false;
        const host::PassResult r = host::run_pass(
            instance, width, height,
            [&](host::Frame& f) {
                if (std::exchange(fed, true)) return false;
                f = frames[0];
                return true;
            },
            [&](host::Frame& out, const host::Frame&) {
                first = out.pixels;
                written_into = out.pixels.data();
            },
            options, {},
            [&] {
                host::Frame f;
                f.pixels.assign(words, dirt);
                given = f.pixels.data();
                return f;
            });
        ASSERT_EQ(r.outputs, 1) << words;
        ASSERT_EQ(first.size(), std::size_t(width) * height);
        const bool same_size = words == first.size();
        EXPECT_EQ(written_into == given, same_size) << words;
        EXPECT_TRUE(std::all_of(first.begin(), first.end(), [&](std::uint32_t p) {
            return p == (same_size ? dirt : 0);
        })) << words;
    }
}

// The delay module shows the previous call's source (the first call its
// own) with the source frame number in the first pixel.
TEST(FilterInstanceBuffers, RunOnGivenBuffersThenOnItsOwn) {
    host::PluginModule module(VELVANE_DELAY_MODULE_PATH);
    host::FilterInstance instance(module);
    const int w = 5, h = 3;
    const std::ptrdiff_t pitch = w * 4 + 12;  // in words: 8
    const std::size_t words = std::size_t(pitch / 4) * h;
    ASSERT_EQ(instance.start(w, h, pitch), "");
    std::vector<std::uint32_t> source(words), destination(words, dirt);
    for (std::size_t i = 0; i < words; ++i) source[i] = std::uint32_t(0x100 + i);
    ASSERT_EQ(instance.run(4, source.data(), destination.data()), "");
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(pitch / 4) + std::size_t(c);
            EXPECT_EQ(destination[i], i == 0 ? 4u : source[i]) << r << "," << c;
        }
    // The padding between rows is the caller's and stays as it was.
    EXPECT_EQ(destination[std::size_t(w)], dirt);
    for (std::uint8_t b : instance.source_bytes()) ASSERT_EQ(b, 0);
    for (std::uint8_t b : instance.destination_bytes()) ASSERT_EQ(b, 0);

    // A plain call is on the instance's own buffers again, and shows the
    // source the given call read.
    for (int r = 0; r < h; ++r) std::fill_n(instance.source_row(r), w, 7u);
    ASSERT_EQ(instance.run(5), "");
    EXPECT_EQ(instance.destination_row(0)[0], 4u);
    EXPECT_EQ(instance.destination_row(2)[4], source[2 * std::size_t(pitch / 4) + 4]);
    instance.end();
}

// Counts the frames it is given and fails on one of them.
class RecordingWriter : public host::VideoWriter {
public:
    explicit RecordingWriter(std::int64_t fail_at = -1) : fail_at_(fail_at) {}
    void write(const host::Frame& frame) override {
        seen.push_back(frame.pixels.data());
        numbers.push_back(frame.number);
        if (frame.number == fail_at_) throw std::runtime_error("disk full");
    }
    void finish() override { finished = true; }
    std::vector<const std::uint32_t*> seen;
    std::vector<std::int64_t> numbers;
    bool finished = false;

private:
    std::int64_t fail_at_;
};

TEST(WriteBehindFrames, TheWriterGetsTheFrameItselfAndItsBufferComesBack) {
    RecordingWriter writer;
    std::vector<const std::uint32_t*> handed;
    {
        host::WriteBehind behind(writer, 2);
        for (int k = 0; k < 6; ++k) {
            host::Frame f = behind.spare();
            f.pixels.resize(64);
            f.number = k;
            handed.push_back(f.pixels.data());
            behind.write(std::move(f));
            EXPECT_TRUE(f.pixels.empty());
        }
        behind.finish();
        EXPECT_TRUE(writer.finished);
        const host::Frame back = behind.spare();
        EXPECT_NE(std::find(handed.begin(), handed.end(), back.pixels.data()), handed.end());
    }
    EXPECT_EQ(writer.seen, handed);
    EXPECT_EQ(writer.numbers, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
}

TEST(WriteBehindFrames, AFailureStopsTheWritesAfterIt) {
    RecordingWriter writer(1);
    host::WriteBehind behind(writer, 2);
    auto feed = [&] {
        for (int k = 0; k < 6; ++k) {
            host::Frame f;
            f.pixels.assign(16, 0);
            f.number = k;
            behind.write(std::move(f));
        }
        behind.finish();
    };
    EXPECT_THROW(feed(), std::runtime_error);
    EXPECT_EQ(writer.numbers, (std::vector<std::int64_t>{0, 1}));
    EXPECT_FALSE(writer.finished);
    host::Frame late;
    EXPECT_THROW(behind.write(std::move(late)), std::runtime_error);
    EXPECT_THROW(behind.check(), std::runtime_error);
}

}  // namespace
