// SPDX-License-Identifier: GPL-2.0-or-later
// The predictive estimator: one estimate call at 720 x 576 per quality and
// half_pixel setting, on frames of a bundled clip and on random frames, and
// the Denoising module end to end (draw nothing) at 720 x 576 and 1920 x 1080.
// Kernels at the best level the CPU has, as the module selects them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "motion/sad.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/predictive_estimator.h"
#include "motion/estimator.h"
#include "plugin/kernel_tables.h"
#include "tests/support/clips.h"
#include "tests/support/frames.h"
#include "tests/support/module_paths.h"
#include "video/conversion.h"
#include "video/half_planes.h"
#include "video/video_kernels.h"

namespace {

// Frames of 32-bit RGB: the walkers clip scaled, or noise panning over a
// random scene. Empty when ffmpeg cannot read the clip.
std::vector<std::vector<std::uint32_t>> source_frames(bool real, int w, int h, int count) {
    if (real) return testclip::read_clip("walkers.mkv", count, w, h).frames;
    std::mt19937 rng(7);
    const int sw = w + 64, sh = h + 64;
    std::vector<std::uint32_t> scene(std::size_t(sw) * sh);
    for (auto& p : scene) p = rng() & 0xffffffu;
    std::vector<std::vector<std::uint32_t>> out;
    for (int t = 0; t < count; ++t) {
        std::vector<std::uint32_t> f(std::size_t(w) * h);
        const int ox = (t * 3) % 32, oy = (t * 2) % 32;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                f[std::size_t(r) * w + c] = scene[std::size_t(r + oy) * sw + c + ox];
        out.push_back(std::move(f));
    }
    return out;
}

// Three converted frames in frame slots, with half-sample planes, as the run
// call hands them to the estimator.
struct Slots {
    TestFrames s;
    explicit Slots(const std::vector<std::vector<std::uint32_t>>& frames, int w, int h) : s(w, h) {
        const VideoKernels k = video_kernels(detect_cpu_level());
        FrameSlot* order[3] = {&s.prev, &s.cur, &s.next};
        for (int i = 0; i < 3; ++i) {
            convert_frame(k, s.geometry, frames[std::size_t(i)].data(), w * 4, s.next.whole, 0, h);
            std::swap(*order[i], s.next);
            build_half_planes(k, s.geometry, *order[i], 0, 0, h);
        }
    }
};

constexpr int bench_width = 720, bench_height = 576;

// Args: quality, half_pixel, real clip (1) or random frames (0).
void BM_PredictiveEstimate(benchmark::State& state) {
    select_kernels(CpuLevel::avx2, predictive_estimator);
    const int quality = int(state.range(0));
    const bool half = state.range(1) != 0, real = state.range(2) != 0;
    const auto frames = source_frames(real, bench_width, bench_height, 3);
    if (frames.size() < 3) return state.SkipWithError("clip not readable (ffmpeg missing?)");
    Slots slots(frames, bench_width, bench_height);
    TestFrames& s = slots.s;
    PredictiveEstimator est;
    if (!est.init(bench_width, bench_height)) return state.SkipWithError("init failed");
    const std::uint8_t* prev[4] = {s.prev.whole.Y, s.prev.vertical_half.Y, s.prev.horizontal_half.Y,
                                   s.prev.diagonal_half.Y};
    const std::uint8_t* next[4] = {s.next.whole.Y, s.next.vertical_half.Y, s.next.horizontal_half.Y,
                                   s.next.diagonal_half.Y};
    // The pipeline's pattern: against prev into prev_field, then next into next_field.
    bool against_prev = true;
    std::int64_t splits = 0, calls = 0;
    for (auto _ : state) {
        MotionVector* field = against_prev ? s.prev_field : s.next_field;
        est.estimate(s.cur.whole.Y, against_prev ? prev : next, bench_width, bench_height, field,
                     std::uint8_t(quality), half);
        benchmark::ClobberMemory();
        against_prev = !against_prev;
        ++calls;
    }
    for (MotionVector* field : {s.prev_field, s.next_field})
        for (std::size_t i = 0; i < block_count(s); ++i) splits += field[i].split;
    state.counters["split_share"] = double(splits) / double(2 * block_count(s));
    state.counters["per_block"] = benchmark::Counter(
        double(block_count(s)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void estimate_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"quality", "half", "real"});
    for (int real : {1, 0})
        for (int half : {0, 1})
            for (int q : {100, 90, 60, 45, 35, 20}) b->Args({q, half, real});
}

// Whole run calls of the Denoising module at default settings, draw nothing,
// on as many threads of the filter's own as the last argument says.
void BM_DenoisingRun(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool real = state.range(2) != 0;
    const auto frames = source_frames(real, w, h, 8);
    if (frames.size() < 8) return state.SkipWithError("clip not readable (ffmpeg missing?)");
    setenv("VELVANE_THREADS", std::to_string(state.range(3)).c_str(), 1);
    host::PluginModule module(denoising_module);
    host::FilterInstance instance(module);
    // Default settings but draw nothing.
    instance.apply_script("Config(100, 0, 1, 0, \"v.txt\", 0, 0, 0, 0, \"v.mvd\", 0, 100)");
    instance.start(w, h);
    unsetenv("VELVANE_THREADS");
    std::size_t t = 0;
    for (auto _ : state) {
        // The host hands over its own frame buffers: point the source at them.
        instance.activation().src->data = const_cast<std::uint32_t*>(
            frames[t % frames.size()].data());
        if (!instance.run(std::intptr_t(t)).empty()) return state.SkipWithError("run failed");
        ++t;
    }
    instance.end();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["threads"] = double(state.range(3));
}

void run_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "real", "threads"});
    for (int real : {1, 0})
        for (int threads : {1, 2, 4, 8, 15}) {
            b->Args({720, 576, real, threads});
            b->Args({1920, 1080, real, threads});
        }
}

BENCHMARK(BM_PredictiveEstimate)->Apply(estimate_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenoisingRun)->Apply(run_args)->Unit(benchmark::kMicrosecond);

}  // namespace
