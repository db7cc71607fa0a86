// SPDX-License-Identifier: GPL-2.0-or-later
// The exhaustive search: one call at three picture sizes, whole-sample and
// half-pixel, on two consecutive frames of each bundled clip (scaled) and on
// two unrelated random frames. Counters: ms per call, and in the same run
// the plain scan (every candidate through one kernel) on the scalar kernel,
// on an auto-vectorized copy of it and on the SSE2 kernel, as ratios plain /
// fast. Both are timed warm, after one untimed call on the same pictures:
// the fast search over the benchmark's iterations, the plain scan (which
// takes seconds) once per picture pair and setting. The sse2 series forces
// the SSE2 search.
// Then one call spread over 1 to 8 threads, and last, frames per second
// through module Tessfold with draw nothing, by thread count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/workers.h"
#include "host/module/plugin_host.h"
#include "motion/exhaustive/exhaustive.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

constexpr int clip_first = 20;  // a stretch with people walking in walkers.mkv

struct Pictures {
    int width, height;
    std::vector<std::uint8_t> cur, ref[4];
    const std::uint8_t* refs[4];
    std::size_t blocks() const { return std::size_t(((width + 15) >> 4) * ((height + 15) >> 4)); }
};

// Half-sample planes: rounded averages with the neighbour below, right and
// diagonal (the search only reads them).
void add_half_planes(Pictures& p) {
    const std::ptrdiff_t s = p.width + 96;
    for (int k = 1; k < 4; ++k) {
        const std::ptrdiff_t off = (k & 1 ? s : 0) + (k & 2 ? 1 : 0) + (k == 3 ? 1 : 0);
        p.ref[k] = p.ref[0];
        for (std::size_t i = 0; i + std::size_t(off) < p.ref[0].size(); ++i)
            p.ref[k][i] = std::uint8_t((p.ref[0][i] + p.ref[0][i + off] + 1) / 2);
    }
    for (int k = 0; k < 4; ++k) p.refs[k] = p.ref[k].data();
}

std::unique_ptr<Pictures> make_pictures(const std::string& content, int w, int h) {
    auto p = std::make_unique<Pictures>();
    p->width = w;
    p->height = h;
    if (content == "random") {
        std::mt19937 rng(5);
        p->cur.resize(std::size_t(w + 96) * (h + 96));
        p->ref[0].resize(p->cur.size());
        for (auto& v : p->cur) v = std::uint8_t(rng());
        for (auto& v : p->ref[0]) v = std::uint8_t(rng());
    } else if (content.rfind("noise", 0) == 0) {
        // A flat grey scene under independent sensor noise of the given
        // amplitude in each frame: bounds from window sums stay close to the
        // errors, and poor best matches split.
        const int amplitude = std::stoi(content.substr(5));
        std::mt19937 rng(6);
        p->cur.resize(std::size_t(w + 96) * (h + 96));
        p->ref[0].resize(p->cur.size());
        for (auto* plane : {&p->cur, &p->ref[0]})
            for (auto& v : *plane)
                v = std::uint8_t(128 + int(rng() % (2 * amplitude + 1)) - amplitude);
    } else {
        const testclip::Frames f = testclip::read_clip(content + ".mkv", clip_first + 2, w, h);
        if (int(f.frames.size()) < clip_first + 2) return nullptr;
        p->ref[0] = testclip::bordered_luma(f.frames[clip_first], w, h);
        p->cur = testclip::bordered_luma(f.frames[clip_first + 1], w, h);
    }
    add_half_planes(*p);
    return p;
}

const Pictures* pictures(const std::string& content, int w, int h) {
    static std::map<std::tuple<std::string, int, int>, std::unique_ptr<Pictures>> cache;
    auto& slot = cache[{content, w, h}];
    if (!slot) slot = make_pictures(content, w, h);
    return slot.get();
}

struct Field {
    std::vector<MotionVector> v;
    explicit Field(std::size_t n) : v(n, initial_vector()) {}
    ~Field() {
        for (auto& m : v) release_quarters(m);
    }
};

// The plain scalar kernel as the compiler builds it when left alone: at -O3
// it vectorizes the loops. The scalar level's kernels are kept scalar; this
// copy shows what the plain scan costs with an auto-vectorized kernel.
template <int N>
std::int32_t sad_autovec(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    std::int32_t sum = 0;
    for (int r = 0; r < N; ++r, a += stride, b += stride)
        for (int c = 0; c < N; ++c) {
            const int d = int(a[c]) - int(b[c]);
            sum += d < 0 ? -d : d;
        }
    return sum;
}

enum class Plain { scalar, autovec, sse2 };

double plain_ms(const Pictures& p, Plain kernels, bool half_pixel) {
    static std::map<std::tuple<const Pictures*, int, bool>, double> cache;
    auto it = cache.find({&p, int(kernels), half_pixel});
    if (it != cache.end()) return it->second;
    const SadKernels k = kernels == Plain::autovec ? SadKernels{sad_autovec<16>, sad_autovec<8>}
                         : kernels == Plain::sse2  ? sad_kernels(CpuLevel::sse2)
                                                   : sad_kernels(CpuLevel::scalar);
    Field f(p.blocks());
    exhaustive_estimate_reference(k, p.cur.data(), p.refs, p.width, p.height, f.v.data(),
                                  half_pixel);
    const auto t0 = std::chrono::steady_clock::now();
    exhaustive_estimate_reference(k, p.cur.data(), p.refs, p.width, p.height, f.v.data(),
                                  half_pixel);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    cache[{&p, int(kernels), half_pixel}] = ms;
    return ms;
}

void BM_Exhaustive(benchmark::State& state, std::string content, CpuLevel level) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool half_pixel = state.range(2) != 0;
    if (int(level) > int(detect_cpu_level())) {
        state.SkipWithError("this CPU lacks the level");
        return;
    }
    const Pictures* p = pictures(content, w, h);
    if (!p) {
        state.SkipWithError("the clip could not be read");
        return;
    }
    Field f(p->blocks());
    exhaustive_estimate_at(level, p->cur.data(), p->refs, w, h, f.v.data(), half_pixel);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        exhaustive_estimate_at(level, p->cur.data(), p->refs, w, h, f.v.data(), half_pixel);
        benchmark::ClobberMemory();
    }
    const double fast =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
        double(state.iterations());
    state.counters["ms"] = fast;
    const double scalar = plain_ms(*p, Plain::scalar, half_pixel),
                 autovec = plain_ms(*p, Plain::autovec, half_pixel),
                 sse2 = plain_ms(*p, Plain::sse2, half_pixel);
    state.counters["plain_scalar_ms"] = scalar;
    state.counters["plain_autovec_ms"] = autovec;
    state.counters["plain_sse2_ms"] = sse2;
    state.counters["x_plain_scalar"] = scalar / fast;
    state.counters["x_plain_autovec"] = autovec / fast;
    state.counters["x_plain_sse2"] = sse2 / fast;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{352, 288}, std::pair{720, 576}, std::pair{1920, 1080}})
        for (int half : {0, 1}) b->Args({w, h, half});
    b->ArgNames({"w", "h", "half"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Exhaustive, walkers, std::string("walkers"), CpuLevel::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, tree, std::string("tree"), CpuLevel::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, random, std::string("random"), CpuLevel::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, noise2, std::string("noise2"), CpuLevel::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, noise6, std::string("noise6"), CpuLevel::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, noise20, std::string("noise20"), CpuLevel::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, walkers_sse2, std::string("walkers"), CpuLevel::sse2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Exhaustive, random_sse2, std::string("random"), CpuLevel::sse2)->Apply(sizes);

// Sizes, half-pixel off and on, and thread counts.
void thread_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"w", "h", "half", "threads"})
        ->ArgsProduct({{720}, {576}, {0, 1}, {1, 2, 4, 8, 12, 15}})
        ->ArgsProduct({{1920}, {1080}, {0, 1}, {1, 8, 12, 15}})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// One call spread over a pool of threads (the caller included), walkers.
void BM_ExhaustiveThreads(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool half_pixel = state.range(2) != 0;
    const Pictures* p = pictures("walkers", w, h);
    if (!p) return state.SkipWithError("the clip could not be read");
    WorkerPool* pool = create_workers(int(state.range(3)));
    Field f(p->blocks());
    for (auto _ : state) {
        exhaustive_estimate_at(CpuLevel::avx2, p->cur.data(), p->refs, w, h, f.v.data(), half_pixel,
                               pool);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = thread_count(pool);
    release_workers(pool);
}
BENCHMARK(BM_ExhaustiveThreads)->Apply(thread_sizes);

// Whole run calls through the module: conversion, both searches,
// compensation and denoising, with draw nothing, on as many threads of the
// filter's own as the last argument says (through VELVANE_THREADS).
void BM_TessfoldFramesPerSecond(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), frames = 12;
    const bool half_pixel = state.range(2) != 0;
    const testclip::Frames clip = testclip::read_clip("walkers.mkv", clip_first + frames, w, h);
    if (int(clip.frames.size()) < clip_first + frames) {
        state.SkipWithError("the clip could not be read");
        return;
    }
    setenv("VELVANE_THREADS", std::to_string(state.range(3)).c_str(), 1);
    host::PluginModule module(tessfold_module);
    host::FilterInstance instance(module);
    instance.apply_script(std::string("Config(100, ") + (half_pixel ? "1" : "0") +
                          ", 1, 0, \"l\", 0, 0, 0, 0, \"v\", 0, 50)");
    instance.start(w, h);
    unsetenv("VELVANE_THREADS");
    int n = 0;
    for (auto _ : state) {
        const auto& frame = clip.frames[std::size_t(clip_first + n % frames)];
        state.PauseTiming();
        for (int r = 0; r < h; ++r)
            std::copy(frame.begin() + r * w, frame.begin() + (r + 1) * w, instance.source_row(r));
        state.ResumeTiming();
        instance.run(n++);
    }
    instance.end();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["threads"] = double(state.range(3));
}
BENCHMARK(BM_TessfoldFramesPerSecond)->Apply(thread_sizes);

}  // namespace
