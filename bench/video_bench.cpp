// SPDX-License-Identifier: GPL-2.0-or-later
// Per-frame passes of the video path at 720 x 576, scalar against every SIMD
// level the CPU has. The counter per_pixel is the time of one call divided by
// the 720 x 576 picture pixels, in seconds with an SI prefix (2.1n is 2.1 ns).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "motion/estimator.h"
#include "plugin/kernel_tables.h"
#include "tests/support/frames.h"
#include "video/compensation.h"
#include "video/denoiser.h"
#include "video/conversion.h"
#include "video/half_planes.h"
#include "video/video_kernels.h"
#include "video/views.h"

namespace {

constexpr int width = 720, height = 576;

// As the module decides it.
bool has(CpuLevel level) { return int(level) <= int(detect_cpu_level()); }

// Frame planes with a converted noisy picture in every slot and plane,
// fields of small random vectors (a third of them split), and frame bitmaps.
struct Bench {
    // Declared ahead of g because members are initialized in declaration order and g binds to the
    // geometry inside s. In the same way, in comes before out, whose size is taken from it.
    TestFrames s{width, height};
    const PictureGeometry& g = s.geometry;
    std::vector<std::uint32_t> in, out;

    Bench() : in(std::size_t(width) * height), out(in.size()) {
        const VideoKernels scalar = video_kernels(CpuLevel::scalar);
        std::mt19937 rng(1);
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) {
                const int base = (x + r) / 6;
                in[std::size_t(r) * width + x] = std::uint32_t(((base + rng() % 8) & 255) << 16 |
                                                               ((base * 2 + rng() % 8) & 255) << 8 |
                                                               ((255 - base + rng() % 8) & 255));
            }
        for (FrameSlot* slot : {&s.prev, &s.cur, &s.next}) {
            convert_frame(scalar, g, in.data(), width * 4, s.next.whole, 0, height);
            std::swap(*slot, s.next);
            build_half_planes(scalar, g, *slot, 0, 0, height);
        }
        for (MotionVector* field : {s.prev_field, s.next_field})
            for (std::size_t b = 0; b < block_count(s); ++b) {
                MotionVector& m = field[b];
                m.dx = int(rng() % 33) - 16, m.dy = int(rng() % 33) - 16, m.kind = int(rng() % 4);
                m.error = int(rng() % 4000);
                if (rng() % 3 == 0) {
                    m.split = 1;
                    for (auto& q : m.sub) {
                        q = create_quarter();
                        q->dx = int(rng() % 33) - 16, q->dy = int(rng() % 33) - 16,
                        q->kind = int(rng() % 4);
                        q->error = int(rng() % 1000);
                    }
                }
            }
        compensate();
    }
    void compensate() {
        ::compensate(g, s.prev_field, s.prev, s.comp_prev, 0, height);
        ::compensate(g, s.next_field, s.next, s.comp_next, 0, height);
    }
    void denoise(const VideoKernels& k) {
        denoise_frame(k, g, s.cur.whole, s.comp_prev, s.comp_next, s.work, 100, 0, height);
    }
};

void per_pixel(benchmark::State& state) {
    state.counters["per_pixel"] = benchmark::Counter(
        double(width) * height,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Reads the first benchmark argument, so a benchmark that calls this must be registered with one.
CpuLevel level_of(benchmark::State& state) { return CpuLevel(state.range(0)); }

void BM_ConvertFrame(benchmark::State& state) {
    // Leaves before any kernel runs, since an instruction the CPU lacks would stop the whole
    // program.
    if (!has(level_of(state))) return state.SkipWithError("CPU lacks this level");
    Bench b;
    const VideoKernels k = video_kernels(level_of(state));
    for (auto _ : state) {
        convert_frame(k, b.g, b.in.data(), width * 4, b.s.next.whole, 0, height);
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

void BM_HalfPlanes(benchmark::State& state) {
    if (!has(level_of(state))) return state.SkipWithError("CPU lacks this level");
    Bench b;
    const VideoKernels k = video_kernels(level_of(state));
    for (auto _ : state) {
        build_half_planes(k, b.g, b.s.next, 0, 0, height);
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

// Plain copies; no SIMD variant.
void BM_Compensation(benchmark::State& state) {
    Bench b;
    for (auto _ : state) {
        b.compensate();
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

void BM_Median(benchmark::State& state) {
    if (!has(level_of(state))) return state.SkipWithError("CPU lacks this level");
    Bench b;
    const MedianFunction median = video_kernels(level_of(state)).median;
    const std::size_t n = std::size_t(b.s.geometry.plane_size);
    for (auto _ : state) {
        // denoise_frame's copy, then the filter of the chosen level.
        state.PauseTiming();
        std::memcpy(b.s.work.Y, b.s.comp_next.Y, n);
        std::memcpy(b.s.work.U, b.s.cur.whole.U, n * 2);
        std::memcpy(b.s.work.V, b.s.cur.whole.V, n * 2);
        state.ResumeTiming();
        median(b.s.comp_prev.Y, b.s.work.Y, b.s.comp_next.Y, b.s.comp_prev.U, b.s.work.U,
               b.s.comp_next.U, b.s.comp_prev.V, b.s.work.V, b.s.comp_next.V, n, median_bound(100));
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

// denoise_frame as the run call dispatches it, at the best level the CPU has.
void BM_DenoiseFrame(benchmark::State& state) {
    select_kernels(CpuLevel::avx2, exhaustive_estimator);
    Bench b;
    for (auto _ : state) {
        b.denoise(video_kernels_selected);
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

template <int View>
void BM_View(benchmark::State& state) {
    if (!has(level_of(state))) return state.SkipWithError("CPU lacks this level");
    Bench b;
    const VideoKernels k = video_kernels(level_of(state));
    b.denoise(k);
    constexpr ViewPlanes planes[] = {ViewPlanes::denoised, ViewPlanes::compensated,
                                     ViewPlanes::compensated_next, ViewPlanes::none};
    const OutputView view{View == 3, planes[View],   b.s.comp_prev, b.s.comp_next,
                          b.s.work,  b.s.prev_field, b.s.next_field};
    for (auto _ : state) {
        write_output_view(k, b.g, view, b.in.data(), b.out.data(), width * 4, 0, height);
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

void levels(benchmark::internal::Benchmark* b) {
    b->ArgName("level");
    for (CpuLevel level : {CpuLevel::scalar, CpuLevel::sse2, CpuLevel::avx2}) b->Arg(int(level));
}

BENCHMARK(BM_ConvertFrame)->Apply(levels);
BENCHMARK(BM_HalfPlanes)->Apply(levels);
BENCHMARK(BM_Compensation);
BENCHMARK(BM_Median)->Apply(levels);
BENCHMARK(BM_DenoiseFrame);
BENCHMARK(BM_View<0>)->Name("BM_ViewDenoised")->Apply(levels);
BENCHMARK(BM_View<1>)->Name("BM_ViewCompensated")->Apply(levels);
BENCHMARK(BM_View<2>)->Name("BM_ViewCompensatedNext")->Apply(levels);
// Argument 1 is CpuLevel::scalar, so the source view is timed at that level alone.
BENCHMARK(BM_View<3>)->Name("BM_ViewSource")->Arg(1);

}  // namespace

BENCHMARK_MAIN();
