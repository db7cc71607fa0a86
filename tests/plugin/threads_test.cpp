// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's output does not depend on its thread count: frames of every
// view, the motion-vector file and the statistics log are byte for byte
// those of one thread, for both modules, whole-sample and half-pixel, at
// sizes that do not split evenly among the threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "plugin/denoise_state.h"
#include "tests/host/host_support.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

constexpr int frames = 7;  // one more than the views, so each shows twice or more
// One thread is absent because it is the reference. A 17 x 17 picture has only 2 rows of blocks,
// so the larger counts also cover more threads than rows.
const int thread_counts[] = {2, 3, 8, 15};

// With none, neither the log nor the vector file is used; record writes both; replay first records
// with one thread and then reads those vectors back.
enum class Files { none, record, replay };

struct Case {
    const char* module;
    int width, height;
    bool half_pixel;
    Files files;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.module == tessfold_module ? "Tessfold " : "Denoising ") << c.width << "x" << c.height
        << (c.half_pixel ? " half-pixel" : " whole-sample")
        << (c.files == Files::record   ? " recording"
            : c.files == Files::replay ? " replaying"
                                       : "");
}

// What a pass leaves: every output frame, the vector file and the log.
struct PassOutput {
    std::vector<std::vector<std::uint8_t>> frames;
    std::string vectors, log;
};

// Frame i shows view i mod 5 (draw nothing last), so one pass covers all.
void select_view(DenoiseState& s, int i) {
    s.settings.show_source = i % 5 == 0;
    s.settings.show_compensated = i % 5 == 1;
    s.settings.show_compensated_next = i % 5 == 2;
    s.settings.show_denoised = i % 5 == 3;
    s.settings.draw_nothing = i % 5 == 4;
}

PassOutput run_pass(const Case& c, int threads, const testclip::Frames& clip,
                    const hosttest::ScratchDir& dir, bool replay) {
    setenv("VELVANE_THREADS", std::to_string(threads).c_str(), 1);
    const std::string vectors = dir.file("v.mvd"), log = dir.file("l.txt");
    if (!replay) std::remove(vectors.c_str());
    std::remove(log.c_str());
    const bool files = c.files != Files::none;
    host::PluginModule module(c.module);
    host::FilterInstance instance(module);
    instance.apply_script("Config(100, " + std::string(c.half_pixel ? "1" : "0") + ", 0, " +
                          (files ? "1" : "0") + ", \"" + log + "\", 0, 0, 0, " +
                          (files ? "1" : "0") + ", \"" + vectors + "\", " + (replay ? "1" : "0") +
                          ", 100)");
    auto& s = *static_cast<DenoiseState*>(instance.record());
    instance.start(c.width, c.height);
    PassOutput out;
    for (int i = 0; i < frames; ++i) {
        const auto& frame = clip.frames[std::size_t(i) % clip.frames.size()];
        for (int r = 0; r < c.height; ++r)
            std::copy(frame.begin() + std::ptrdiff_t(r) * c.width,
                      frame.begin() + std::ptrdiff_t(r + 1) * c.width, instance.source_row(r));
        // A frame the filter leaves alone keeps this pattern.
        std::fill(instance.destination_bytes().begin(), instance.destination_bytes().end(),
                  std::uint8_t(0x5a));
        select_view(s, i);
        EXPECT_EQ(instance.run(i), "");
        out.frames.push_back(instance.destination_bytes());
    }
    instance.end();
    if (files) {
        out.vectors = hosttest::read_bytes(vectors);
        out.log = hosttest::read_bytes(log);
    }
    unsetenv("VELVANE_THREADS");
    return out;
}

class ThreadCounts : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadCounts, GiveTheOutputOfOneThread) {
    const Case& c = GetParam();
    const testclip::Frames clip = testclip::read_clip("walkers.mkv", frames, c.width, c.height);
    if (clip.frames.empty()) GTEST_SKIP() << "the clip could not be read (ffmpeg missing?)";
    hosttest::ScratchDir dir;
    const bool replay = c.files == Files::replay;
    // A replay reads what one thread recorded.
    const PassOutput one = run_pass(c, 1, clip, dir, false);
    // Replays are compared with a replay of one thread rather than with the recording pass, so
    // both sides took the same path through the filter.
    const PassOutput base = replay ? run_pass(c, 1, clip, dir, true) : one;
    if (c.files != Files::none) {
        // Without this, two passes that wrote nothing would compare equal. For none, both strings
        // stay empty and the checks below hold trivially.
        ASSERT_FALSE(one.vectors.empty());
        ASSERT_FALSE(one.log.empty());
    }
    for (int n : thread_counts) {
        SCOPED_TRACE("threads " + std::to_string(n));
        const PassOutput many = run_pass(c, n, clip, dir, replay);
        // Asserted, because the loop indexes both lists by the length of base.
        ASSERT_EQ(many.frames.size(), base.frames.size());
        for (std::size_t i = 0; i < base.frames.size(); ++i)
            EXPECT_TRUE(many.frames[i] == base.frames[i]) << "frame " << i;
        // Plain == inside EXPECT_TRUE keeps a mismatch from printing whole files.
        EXPECT_TRUE(many.vectors == base.vectors) << "vector file";
        EXPECT_TRUE(many.log == base.log) << "log";
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, ThreadCounts,
                         ::testing::Values(Case{tessfold_module, 17, 17, false, Files::none},
                                           Case{tessfold_module, 17, 17, true, Files::record},
                                           Case{tessfold_module, 100, 50, true, Files::none},
                                           Case{tessfold_module, 100, 50, false, Files::replay},
                                           Case{tessfold_module, 721, 577, false, Files::record},
                                           Case{tessfold_module, 721, 577, true, Files::none},
                                           Case{tessfold_module, 720, 576, false, Files::none},
                                           Case{tessfold_module, 720, 576, true, Files::record},
                                           Case{denoising_module, 17, 17, true, Files::none},
                                           Case{denoising_module, 17, 17, false, Files::record},
                                           Case{denoising_module, 100, 50, false, Files::none},
                                           Case{denoising_module, 100, 50, true, Files::replay},
                                           Case{denoising_module, 721, 577, true, Files::record},
                                           Case{denoising_module, 721, 577, false, Files::none},
                                           Case{denoising_module, 720, 576, true, Files::none},
                                           Case{denoising_module, 720, 576, false, Files::record}));

// Real footage through the velvane host: --threads sets the count, which
// --timing reports; output, vector file and log stay those of one thread.
struct HostCase {
    const char* module;
    bool half_pixel;
};

void PrintTo(const HostCase& c, std::ostream* os) {
    *os << (c.module == tessfold_module ? "Tessfold" : "Denoising")
        << (c.half_pixel ? " half-pixel" : " whole-sample");
}

class HostThreadCounts : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostThreadCounts, GiveTheOutputOfOneThread) {
    const HostCase& c = GetParam();
    if (!hosttest::have_ffmpeg()) GTEST_SKIP() << "no ffmpeg tool";
    hosttest::ScratchDir dir;
    struct Files {
        std::string frames, vectors, log;
    };
    auto run = [&](int threads) {
        const std::string out = dir.file("out.rgb"), mvd = dir.file("v.mvd");
        const std::string log = dir.file("l.txt");
        std::remove(mvd.c_str());
        std::remove(log.c_str());
        const hosttest::CliResult r = hosttest::velvane(
            {"run", "--module", c.module, "-i", testclip::media_path("tree.mkv"), "-o", out,
             "--frames", "12", "--quiet", "--timing", "-y", "--threads", std::to_string(threads),
             "--config",
             "Config(100, " + std::string(c.half_pixel ? "1" : "0") + ", 0, 1, \"" + log +
                 "\", 0, 0, 0, 1, \"" + mvd + "\", 0, 100)"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("filter threads " + std::to_string(threads) + "\n"), std::string::npos)
            << r.err;
        return Files{hosttest::read_bytes(out), hosttest::read_bytes(mvd),
                     hosttest::read_bytes(log)};
    };
    const Files one = run(1);
    ASSERT_FALSE(one.frames.empty());
    ASSERT_FALSE(one.vectors.empty());
    ASSERT_FALSE(one.log.empty());
    for (int n : thread_counts) {
        SCOPED_TRACE("threads " + std::to_string(n));
        const Files many = run(n);
        EXPECT_TRUE(many.frames == one.frames);
        EXPECT_TRUE(many.vectors == one.vectors);
        EXPECT_TRUE(many.log == one.log);
    }
}

// Each module with and without half-pixel search; the vectors are recorded in these runs, not
// replayed.
INSTANTIATE_TEST_SUITE_P(RealFootage, HostThreadCounts,
                         ::testing::Values(HostCase{tessfold_module, false},
                                           HostCase{tessfold_module, true},
                                           HostCase{denoising_module, false},
                                           HostCase{denoising_module, true}));

}  // namespace
