// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run end to end, one job against --jobs 8: 720 x 576, the walkers
// clip looped to 600 frames and encoded with H.264, FFV1 output, default
// settings. Each run is one iteration of real time; the counter fps is
// frames per second, cpu_s the processor seconds the run took on all its
// threads, and speedup the ratio to one job of the same module.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/clips.h"

namespace {

constexpr int frames = 600;

struct Input {
    std::string dir, path;
    Input() {
        char pattern[] = "/tmp/velvane-jobs-bench-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
        path = dir + "/walkers720.mp4";
        const std::string command = "ffmpeg -v error -y -stream_loop 9 -i '" +
                                    testclip::media_path("walkers.mkv") +
                                    "' -vf scale=720:576:flags=bicubic -frames:v " +
                                    std::to_string(frames) + " -c:v libx264 -pix_fmt yuv420p '" +
                                    path + "'";
        if (dir.empty() || std::system(command.c_str()) != 0) path.clear();
    }
    ~Input() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

const Input& input() {
    static Input in;
    return in;
}

std::map<std::string, double>& one_job_seconds() {
    static std::map<std::string, double> s;
    return s;
}

void BM_JobsEndToEnd(benchmark::State& state, const char* module, const char* name) {
    const Input& in = input();
    if (in.path.empty()) {
        state.SkipWithError("cannot make the input with ffmpeg");
        return;
    }
    const int jobs = int(state.range(0));
    const std::string command = std::string("'") + VELVANE_HOST_PATH + "' run --quiet --module '" +
                                module + "' -i '" + in.path + "' -o '" + in.dir +
                                "/out.mkv' -y --jobs " + std::to_string(jobs);
    double seconds = 0, cpu = 0;
    auto children_cpu = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    for (auto _ : state) {
        const double cpu_before = children_cpu();
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("velvane run failed");
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        cpu = children_cpu() - cpu_before;
    }
    state.counters["fps"] = frames / seconds;
    state.counters["cpu_s"] = cpu;  // processor seconds of the run, all threads
    if (jobs == 1) one_job_seconds()[name] = seconds;
    const auto one = one_job_seconds().find(name);
    if (one != one_job_seconds().end()) state.counters["speedup"] = one->second / seconds;
}

BENCHMARK_CAPTURE(BM_JobsEndToEnd, Denoising, VELVANE_DENOISING_PATH, "Denoising")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_JobsEndToEnd, Tessfold, VELVANE_TESSFOLD_PATH, "Tessfold")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
