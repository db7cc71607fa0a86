// SPDX-License-Identifier: GPL-2.0-or-later
// The host's own YUV -> RGB conversion against swscale set up as the host
// sets it up, word for word: random pictures of many sizes, every matrix,
// both ranges, each covered subsampling, at every CPU level.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "host/ffmpeg/exact_rgb.h"
#include "tests/support/cpu_levels.h"

namespace {

struct Picture {
    int width, height, chroma_width, chroma_height;
    int strides[3];
    std::vector<std::uint8_t> planes[3];
    const std::uint8_t* data[3];
};

// Random samples, with runs of the extremes that drive the cubic's
// overshoot and the matrix past both ends; rows padded past their width
// with noise that must never be read into the words.
Picture random_picture(int width, int height, int shift_x, int shift_y, std::mt19937& rng) {
    Picture p{width, height, -((-width) >> shift_x), -((-height) >> shift_y), {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
        const int w = i ? p.chroma_width : width, h = i ? p.chroma_height : height;
        p.strides[i] = w + 5;
        p.planes[i].resize(std::size_t(p.strides[i]) * h);
        int run = 0, value = 0;
        for (auto& s : p.planes[i]) {
            if (run == 0) {
                const unsigned r = rng();
                run = 1 + int(r % 6);
                value = (r >> 8) % 4 == 0 ? ((r >> 12) & 1 ? 255 : 0) : -1;
            }
            --run;
            s = std::uint8_t(value < 0 ? rng() : unsigned(value));
        }
        p.data[i] = p.planes[i].data();
    }
    return p;
}

AVPixelFormat format_of(int shift_x, int shift_y) {
    if (shift_y) return AV_PIX_FMT_YUV420P;
    return shift_x ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P;
}

// swscale exactly as ToRgb opens it, on one thread.
std::vector<std::uint32_t> swscale_words(const Picture& p, AVPixelFormat format, int space,
                                         bool full_range) {
    SwsContext* s = sws_getContext(
        p.width, p.height, format, p.width, p.height, AV_PIX_FMT_BGR0,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT,
        nullptr, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    std::vector<std::uint32_t> words(std::size_t(p.width) * p.height);
    if (!s) return words;
    sws_setColorspaceDetails(s, sws_getCoefficients(space), full_range ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(words.data()), nullptr, nullptr,
                            nullptr};
    const int dst_stride[4] = {p.width * 4, 0, 0, 0};
    const std::uint8_t* const src[4] = {p.data[0], p.data[1], p.data[2], nullptr};
    const int src_stride[4] = {p.strides[0], p.strides[1], p.strides[2], 0};
    sws_scale(s, src, src_stride, 0, p.height, dst, dst_stride);
    sws_freeContext(s);
    return words;
}

struct Size {
    int width, height;
};

// Tiny and odd sizes meet the filters' edge folding and the shortcuts for
// one or two chroma rows; widths past a multiple of the vector widths
// leave tails for the plain rows.
const Size sizes[] = {{1, 1},   {2, 1},    {1, 2},    {2, 2},    {3, 3},     {4, 4},
                      {5, 3},   {3, 5},    {6, 7},    {9, 2},    {17, 9},    {33, 31},
                      {64, 48}, {65, 35},  {127, 66}, {130, 11}, {384, 288}, {1921, 9},
                      {1922, 6}, {1283, 721}, {1920, 1080}};

const int spaces[] = {SWS_CS_ITU601, SWS_CS_ITU709, SWS_CS_FCC, SWS_CS_SMPTE240M, SWS_CS_BT2020};

TEST(HostExactRgb, EveryLevelGivesSwscalesWords) {
    // swscale notes at every picture that its two-row shortcut is unusable.
    const int log_level = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
    std::mt19937 rng(20270103);
    const std::vector<CpuLevel> levels = levels_on_this_cpu();
    int pictures = 0;
    for (const Size& size : sizes)
        for (int shift_y : {1, 0})
            for (int shift_x : {1, 0}) {
                if (shift_y && !shift_x) continue;  // no 4:4:0 here
                const AVPixelFormat format = format_of(shift_x, shift_y);
                const Picture p = random_picture(size.width, size.height, shift_x, shift_y, rng);
                for (int space : spaces)
                    for (bool full : {false, true}) {
                        const std::vector<std::uint32_t> want = swscale_words(p, format, space, full);
                        for (CpuLevel level : levels) {
                            host::ExactRgb exact(p.width, p.height, shift_x, shift_y,
                                                 sws_getCoefficients(space), full,
                                                 host::rgb_rows(level));
                            ASSERT_TRUE(exact.ok()) << size.width << "x" << size.height;
                            std::vector<std::uint32_t> got(want.size(), 0x12345678u);
                            exact.convert(p.data, p.strides, got.data(), p.width);
                            std::size_t first = 0;
                            while (first < got.size() && got[first] == want[first]) ++first;
                            ASSERT_EQ(first, got.size())
                                << size.width << "x" << size.height << " shift " << shift_x
                                << shift_y << " space " << space << " full " << full << " at "
                                << name_of(level) << ": word " << first << " (x "
                                << first % std::size_t(p.width) << ", y "
                                << first / std::size_t(p.width) << ") " << std::hex
                                << got[first] << " for " << want[first];
                            ++pictures;
                        }
                    }
            }
    av_log_set_level(log_level);
    RecordProperty("pictures", pictures);
}

}  // namespace
