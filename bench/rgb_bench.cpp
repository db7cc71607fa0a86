// SPDX-License-Identifier: GPL-2.0-or-later
// Decoded 1920 x 1080 pictures into RGB words: the host's own rows at each
// CPU level against swscale set up as the host set it up before (bit-exact
// bicubic with full chroma, one thread), per format. Time is per picture.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "common/cpu.h"
#include "host/ffmpeg/exact_rgb.h"

namespace {

constexpr int width = 1920, height = 1080;

struct Planes {
    std::vector<std::uint8_t> data[3];
    const std::uint8_t* ptr[3];
    int strides[3];

    Planes(int shift_x, int shift_y) {
        std::mt19937 rng(7);
        for (int i = 0; i < 3; ++i) {
            const int w = i ? -((-width) >> shift_x) : width;
            const int h = i ? -((-height) >> shift_y) : height;
            strides[i] = (w + 63) & ~63;
            data[i].resize(std::size_t(strides[i]) * h);
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                    data[i][std::size_t(r) * strides[i] + x] = std::uint8_t((x + 2 * r) / 5 +
                                                                            rng() % 16);
            ptr[i] = data[i].data();
        }
    }
};

AVPixelFormat format_of(int shift_x, int shift_y) {
    if (shift_y) return AV_PIX_FMT_YUV420P;
    return shift_x ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P;
}

// Arguments: CPU level (0 for swscale), chroma shift across, down.
void BM_YuvToRgb(benchmark::State& state) {
    const int level = int(state.range(0));
    const int shift_x = int(state.range(1)), shift_y = int(state.range(2));
    if (level && level > int(detect_cpu_level())) {
        state.SkipWithError("level not on this CPU");
        return;
    }
    const Planes p(shift_x, shift_y);
    std::vector<std::uint32_t> out(std::size_t(width) * height);
    if (level) {
        host::ExactRgb exact(width, height, shift_x, shift_y, sws_getCoefficients(SWS_CS_ITU709),
                             false, host::rgb_rows(CpuLevel(level)));
        if (!exact.ok()) {
            state.SkipWithError("not covered");
            return;
        }
        for (auto _ : state) {
            exact.convert(p.ptr, p.strides, out.data(), width);
            benchmark::DoNotOptimize(out.data());
        }
    } else {
        SwsContext* s = sws_getContext(
            width, height, format_of(shift_x, shift_y), width, height, AV_PIX_FMT_BGR0,
            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT,
            nullptr, nullptr, nullptr);
        sws_setColorspaceDetails(s, sws_getCoefficients(SWS_CS_ITU709), 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out.data()), nullptr, nullptr,
                                nullptr};
        const int dst_stride[4] = {width * 4, 0, 0, 0};
        const std::uint8_t* const src[4] = {p.ptr[0], p.ptr[1], p.ptr[2], nullptr};
        const int src_stride[4] = {p.strides[0], p.strides[1], p.strides[2], 0};
        for (auto _ : state) {
            sws_scale(s, src, src_stride, 0, height, dst, dst_stride);
            benchmark::DoNotOptimize(out.data());
        }
        sws_freeContext(s);
    }
}

BENCHMARK(BM_YuvToRgb)
    ->ArgNames({"level", "sx", "sy"})
    ->ArgsProduct({{0, 1, 2, 3}, {1}, {1}})
    ->ArgsProduct({{0, 1, 2, 3}, {1}, {0}})
    ->ArgsProduct({{0, 1, 2, 3}, {0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
