// SPDX-License-Identifier: GPL-2.0-or-later
// The .y4m and .rgb records of the host's writer, per frame: the RGB -> YUV
// rows at every level the CPU has, and whole records with and without the
// write to a file (page cache). Sizes 720 x 576 and 1920 x 1080.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "host/io/frame_records.h"
#include "host/io/raw_y4m.h"
#include "host/io/yuv.h"
#include "host/io/yuv_kernels.h"

namespace {

host::VideoInfo info_of(int width, int height) {
    host::VideoInfo info;
    info.width = width;
    info.height = height;
    return info;
}

host::Frame noisy_frame(int width, int height) {
    host::Frame f;
    f.pixels.resize(std::size_t(width) * height);
    std::mt19937 rng(7);
    for (auto& p : f.pixels) p = rng() & 0x00ffffffu;
    return f;
}

void set_rate(benchmark::State& state, int width, int height) {
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * width * height * 4);
}

// Args: level, width, height.
void BM_Y4mRows(benchmark::State& state) {
    const CpuLevel level = CpuLevel(state.range(0));
    if (int(level) > int(detect_cpu_level())) {
        state.SkipWithError("level not on this CPU");
        return;
    }
    const int w = int(state.range(1)), h = int(state.range(2));
    const host::Frame f = noisy_frame(w, h);
    host::YuvPlanes p;
    host::resize_planes(p, w, h, host::ChromaFormat::yuv420);
    for (auto _ : state) {
        host::rgb_to_yuv(f.pixels.data(), w, h, p.chroma_width, p.chroma_height, p.y.data(),
                         p.u.data(), p.v.data(), host::yuv_rows(level));
        benchmark::DoNotOptimize(p.y.data());
    }
    set_rate(state, w, h);
}
BENCHMARK(BM_Y4mRows)
    ->ArgsProduct({{int(CpuLevel::scalar), int(CpuLevel::sse2), int(CpuLevel::avx2)}, {720}, {576}})
    ->Args({int(CpuLevel::avx2), 1920, 1080});

// Args: y4m, width, height.
void BM_Record(benchmark::State& state) {
    const bool y4m = state.range(0) != 0;
    const int w = int(state.range(1)), h = int(state.range(2));
    const host::Frame f = noisy_frame(w, h);
    host::FrameRecords records(y4m, info_of(w, h), host::ChromaFormat::yuv420);
    for (auto _ : state) benchmark::DoNotOptimize(records.record(f).data());
    set_rate(state, w, h);
}
BENCHMARK(BM_Record)
    ->Args({0, 720, 576})
    ->Args({1, 720, 576})
    ->Args({0, 1920, 1080})
    ->Args({1, 1920, 1080});

// The reading side of .y4m inputs: 4:2:0 planes back to RGB words.
void BM_PlanesToRgb(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const host::Frame f = noisy_frame(w, h);
    host::YuvPlanes p;
    host::resize_planes(p, w, h, host::ChromaFormat::yuv420);
    host::rgb_to_planes(f.pixels.data(), p);
    std::vector<std::uint32_t> back(f.pixels.size());
    for (auto _ : state) {
        host::planes_to_rgb(p, back.data());
        benchmark::DoNotOptimize(back.data());
    }
    set_rate(state, w, h);
}
BENCHMARK(BM_PlanesToRgb)->Args({720, 576})->Args({1920, 1080});

// The writer as the run uses it, into a file of at most 256 frames at a
// time in the temporary folder: the records and the writes.
void BM_RecordWriter(benchmark::State& state) {
    const bool y4m = state.range(0) != 0;
    const int w = int(state.range(1)), h = int(state.range(2));
    const host::Frame f = noisy_frame(w, h);
    const std::string path = "/tmp/velvane_records_bench_" + std::to_string(::getpid()) +
                             (y4m ? ".y4m" : ".rgb");
    std::unique_ptr<host::VideoWriter> writer;
    int frames = 0;
    for (auto _ : state) {
        if (frames++ % 256 == 0) {
            state.PauseTiming();
            if (writer) writer->finish();
            writer = host::open_record_writer(path, y4m, info_of(w, h), host::ChromaFormat::yuv420);
            state.ResumeTiming();
        }
        writer->write(f);
    }
    writer->finish();
    ::unlink(path.c_str());
    set_rate(state, w, h);
}
BENCHMARK(BM_RecordWriter)
    ->ArgsProduct({{0, 1}, {720}, {576}})
    ->Args({0, 1920, 1080})
    ->Args({1, 1920, 1080})
    ->UseRealTime();

}  // namespace
