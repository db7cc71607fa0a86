// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/cpu_levels.h"
#include "tests/support/frames.h"
#include "video/conversion.h"
#include "video/video_kernels.h"

namespace {

std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r << 16 | g << 8 | b); }

struct ColourCase {
    int r, g, b, y, u, v;
};

TEST(ColourConversion, TableOfColours) {
    const ColourCase cases[] = {
        {0, 0, 0, 0, 0, 0},           {255, 255, 255, 255, 0, 0},
        {128, 128, 128, 128, 0, 0},   {255, 0, 0, 76, -37, 157},
        {0, 255, 0, 150, -74, -131},  {0, 0, 255, 29, 111, -25},
        {255, 255, 0, 226, -111, 26}, {0, 255, 255, 179, 37, -157},
        {255, 0, 255, 105, 74, 131},  {10, 200, 30, 124, -46, -100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        const std::uint32_t p = rgb(c.r, c.g, c.b);
        EXPECT_EQ(rgb_to_y(p), c.y);
        EXPECT_EQ(rgb_to_u(p), c.u);
        EXPECT_EQ(rgb_to_v(p), c.v);
        // The top byte is ignored.
        EXPECT_EQ(rgb_to_y(p | 0xab000000u), c.y);
        EXPECT_EQ(rgb_to_u(p | 0xff000000u), c.u);
        EXPECT_EQ(rgb_to_v(p | 0x01000000u), c.v);
    }
}

TEST(ColourConversion, WhiteVSumsJustBelowTheHalf) {
    // 0.615*255 - 0.515*255 - 0.1*255 + 255.5 is 255.49999999999997 in doubles.
    EXPECT_LT((0.615 * 255 - 0.515 * 255) - 0.1 * 255 + 255.5, 255.5);
    EXPECT_EQ(rgb_to_v(rgb(255, 255, 255)), 0);
}

TEST(ColourConversion, RangesHoldForEveryColour) {
    int ymin = 255, ymax = 0, umin = 0, umax = 0, vmin = 0, vmax = 0;
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) {
                const std::uint32_t p = rgb(r, g, b);
                ymin = std::min(ymin, rgb_to_y(p)), ymax = std::max(ymax, rgb_to_y(p));
                umin = std::min(umin, rgb_to_u(p)), umax = std::max(umax, rgb_to_u(p));
                vmin = std::min(vmin, rgb_to_v(p)), vmax = std::max(vmax, rgb_to_v(p));
            }
    EXPECT_GE(ymin, 0);
    EXPECT_LE(ymax, 255);
    EXPECT_GE(umin, -111);
    EXPECT_LE(umax, 111);
    EXPECT_GE(vmin, -157);
    EXPECT_LE(vmax, 157);
}

// Frame planes and a source image with pitch padding filled with a
// marker colour that must never be read.
struct Converted {
    TestFrames s;
    std::vector<std::uint32_t> source;
    int pitch_words;

    Converted(int w, int h, int extra_words) : s(w, h), pitch_words(w + extra_words) {
        source.assign(std::size_t(pitch_words) * h, rgb(255, 255, 255));
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                source[std::size_t(r) * pitch_words + x] = rgb((x * 37 + r * 11) & 255,
                                                               (x * 5) & 255, r & 255);
    }
    // Rows [begin, end) at a level (by default every row, plain C).
    void convert(CpuLevel level = CpuLevel::scalar, int begin = 0, int end = -1) {
        convert_frame(video_kernels(level), s.geometry, source.data(),
                      std::ptrdiff_t(pitch_words) * 4, s.next.whole, begin,
                      end < 0 ? s.geometry.height : end);
    }
    std::uint32_t at(int x, int y) const { return source[std::size_t(y) * pitch_words + x]; }
};

TEST(ConvertFrame, BorderRepeatsNearestPictureSample) {
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {9, 1}, {20, 13}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Converted c(w, h, 3);
        c.convert();
        const int pw = c.s.geometry.padded_width;
        for (int row = 0; row < c.s.geometry.padded_height; ++row)
            for (int col = 0; col < pw; ++col) {
                const int x = std::clamp(col - BORDER, 0, w - 1);
                const int y = std::clamp(row - BORDER, 0, h - 1);
                ASSERT_EQ(c.s.next.whole.Y[std::size_t(row) * pw + col], rgb_to_y(c.at(x, y)))
                    << "row " << row << " col " << col;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(c.s.next.whole.U[y * w + x], rgb_to_u(c.at(x, y)));
                ASSERT_EQ(c.s.next.whole.V[y * w + x], rgb_to_v(c.at(x, y)));
            }
    }
}

TEST(ConvertFrame, PaddingBeyondTheRowIsNeverRead) {
    Converted a(12, 5, 0), b(12, 5, 7);
    for (int r = 0; r < 5; ++r)
        for (int x = 0; x < 12; ++x) a.source[std::size_t(r) * 12 + x] = b.at(x, r);
    a.convert();
    b.convert();
    EXPECT_EQ(
        0, std::memcmp(a.s.next.whole.Y, b.s.next.whole.Y, std::size_t(a.s.geometry.padded_size)));
    EXPECT_EQ(0, std::memcmp(a.s.next.whole.U, b.s.next.whole.U,
                             std::size_t(a.s.geometry.plane_size) * 2));
}

TEST(ConvertFrame, BandsInAnyOrderGiveTheWholeFrame) {
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {37, 17}}) {
        Converted whole(w, h, 2), banded(w, h, 2);
        whole.convert();
        for (CpuLevel level : levels_on_this_cpu()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " " << name_of(level));
            std::memset(banded.s.next.whole.Y, 0, std::size_t(banded.s.geometry.padded_size));
            const int a = h / 3, b = (2 * h) / 3;
            banded.convert(level, b, h);
            banded.convert(level, 0, a);
            banded.convert(level, a, b);
            EXPECT_EQ(0, std::memcmp(whole.s.next.whole.Y, banded.s.next.whole.Y,
                                     std::size_t(whole.s.geometry.padded_size)));
            EXPECT_EQ(0, std::memcmp(whole.s.next.whole.U, banded.s.next.whole.U,
                                     std::size_t(whole.s.geometry.plane_size) * 2));
            EXPECT_EQ(0, std::memcmp(whole.s.next.whole.V, banded.s.next.whole.V,
                                     std::size_t(whole.s.geometry.plane_size) * 2));
        }
    }
}

}  // namespace
