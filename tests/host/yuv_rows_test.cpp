// SPDX-License-Identifier: GPL-2.0-or-later
// The SIMD rows of the .y4m conversions against the plain C rows, and whole
// pictures at every level against the per-pixel formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "host/io/yuv.h"
#include "host/io/yuv_kernels.h"
#include "tests/support/cpu_levels.h"

namespace {

// Mostly random words, with the extremes of every channel often enough to
// meet the largest and smallest sums; the top byte is noise throughout.
std::vector<std::uint32_t> pixels(std::size_t n, std::mt19937& rng) {
    static const std::uint32_t extremes[] = {0x000000, 0xffffff, 0xff0000, 0x00ff00,
                                             0x0000ff, 0xffff00, 0xff00ff, 0x00ffff};
    std::vector<std::uint32_t> px(n);
    for (auto& p : px) {
        const std::uint32_t r = rng();
        p = (r & 3) == 0 ? extremes[(r >> 2) & 7] | (r & 0xff000000u) : r;
    }
    return px;
}

// Every colour, each with another top byte, through the 4:4:4 rows.
TEST(HostYuvRows, EveryColourAtEveryLevelGivesTheScalarBytes) {
    const std::size_t n = 1 << 16;
    std::vector<std::uint32_t> px(n);
    std::vector<std::uint8_t> want(3 * n), got(3 * n);
    for (CpuLevel level : levels_on_this_cpu()) {
        const host::YuvRows& rows = host::yuv_rows(level);
        for (std::uint32_t high = 0; high < 256; ++high) {
            for (std::uint32_t i = 0; i < n; ++i) px[i] = (high << 16 | i) | (i * 131u) << 24;
            host::full_rows_scalar(px.data(), n, want.data(), want.data() + n, want.data() + 2 * n);
            rows.full(px.data(), n, got.data(), got.data() + n, got.data() + 2 * n);
            ASSERT_EQ(got, want) << name_of(level) << ", red " << high;
        }
    }
}

// Every length up to a few vectors past the widest, from unaligned starts,
// writing nothing past the row.
TEST(HostYuvRows, RowsOfEveryLengthGiveTheScalarBytes) {
    std::mt19937 rng(26);
    const std::uint8_t guard = 0x5a;
    for (CpuLevel level : levels_on_this_cpu()) {
        const host::YuvRows& rows = host::yuv_rows(level);
        for (std::size_t n = 0; n <= 100; ++n) {
            const std::size_t skew = n % 4;
            const std::vector<std::uint32_t> top = pixels(2 * n + skew, rng),
                                             bottom = pixels(2 * n + skew, rng);
            // Y of both rows, then U and V, each followed by a guard byte.
            std::vector<std::uint8_t> want(6 * n + 4 + skew, guard), got = want;
            const auto run = [&](std::vector<std::uint8_t>& out, bool plain) {
                std::uint8_t* o = out.data() + skew;
                std::uint8_t *yt = o, *yb = o + 2 * n + 1, *u = yb + 2 * n + 1, *v = u + n + 1;
                if (plain) {
                    host::halved_rows_scalar(top.data() + skew, bottom.data() + skew, n, yt, yb, u,
                                             v);
                } else {
                    rows.halved(top.data() + skew, bottom.data() + skew, n, yt, yb, u, v);
                }
            };
            run(want, true);
            run(got, false);
            ASSERT_EQ(got, want) << name_of(level) << ", 4:2:0, " << n << " blocks";

            std::vector<std::uint8_t> want_full(3 * n + 3 + skew, guard), got_full = want_full;
            std::uint8_t* w = want_full.data() + skew;
            std::uint8_t* g = got_full.data() + skew;
            host::full_rows_scalar(top.data() + skew, n, w, w + n + 1, w + 2 * n + 2);
            rows.full(top.data() + skew, n, g, g + n + 1, g + 2 * n + 2);
            ASSERT_EQ(got_full, want_full) << name_of(level) << ", 4:4:4, " << n << " pixels";
        }
    }
}

// Every Y, U and V, then every length of halved rows, back to RGB words.
TEST(HostYuvRows, EverySampleBackToRgbAtEveryLevelGivesTheScalarWords) {
    const std::size_t n = 1 << 16;
    std::vector<std::uint8_t> y(n), u(n), v(n);
    std::vector<std::uint32_t> want(n), got(n);
    for (std::size_t i = 0; i < n; ++i) {
        u[i] = std::uint8_t(i);
        v[i] = std::uint8_t(i >> 8);
    }
    for (CpuLevel level : levels_on_this_cpu()) {
        const host::YuvRows& rows = host::yuv_rows(level);
        for (int luma = 0; luma < 256; ++luma) {
            std::fill(y.begin(), y.end(), std::uint8_t(luma));
            host::to_rgb_scalar(y.data(), u.data(), v.data(), n, want.data());
            rows.to_rgb(y.data(), u.data(), v.data(), n, got.data());
            ASSERT_EQ(got, want) << name_of(level) << ", Y " << luma;
        }
    }
    std::mt19937 rng(601);
    for (CpuLevel level : levels_on_this_cpu())
        for (std::size_t len = 0; len <= 70; ++len) {
            std::vector<std::uint8_t> ys(len), us((len + 1) / 2), vs(us.size());
            for (auto* plane : {&ys, &us, &vs})
                for (auto& b : *plane) b = std::uint8_t(rng());
            std::vector<std::uint32_t> w(len + 1, 0xdeadbeef), g = w;
            host::to_rgb_halved_scalar(ys.data(), us.data(), vs.data(), len, w.data());
            host::yuv_rows(level).to_rgb_halved(ys.data(), us.data(), vs.data(), len, g.data());
            ASSERT_EQ(g, w) << name_of(level) << ", " << len << " pixels";
        }
}

struct PictureCase {
    int width, height;
};

// Pictures of odd and even sizes at every level against the pixels' own
// values: 4:2:0 chroma is the rounded mean of what each 2x2 block has.
TEST(HostYuvRows, PicturesAtEveryLevelGiveThePixelFormulas) {
    const PictureCase cases[] = {{1, 1},  {2, 1},  {1, 2},  {3, 3},  {33, 4},
                                 {64, 2}, {65, 7}, {70, 9}, {720, 5}};
    std::mt19937 rng(2026);
    for (const PictureCase& c : cases)
        for (host::ChromaFormat format : {host::ChromaFormat::yuv420, host::ChromaFormat::yuv444}) {
            const std::vector<std::uint32_t> px = pixels(std::size_t(c.width) * c.height, rng);
            host::YuvPlanes want;
            host::resize_planes(want, c.width, c.height, format);
            const auto at = [&](int r, int col) {
                return host::rgb_to_yuv601(px[std::size_t(r) * c.width + col]);
            };
            for (int r = 0; r < c.height; ++r)
                for (int col = 0; col < c.width; ++col)
                    want.y[std::size_t(r) * c.width + col] = std::uint8_t(at(r, col).y);
            const int sx = format == host::ChromaFormat::yuv420 ? 2 : 1;
            for (int cr = 0; cr < want.chroma_height; ++cr)
                for (int cc = 0; cc < want.chroma_width; ++cc) {
                    int su = 0, sv = 0, n = 0;
                    for (int r = sx * cr; r < std::min(sx * cr + sx, c.height); ++r)
                        for (int col = sx * cc; col < std::min(sx * cc + sx, c.width); ++col) {
                            su += at(r, col).u;
                            sv += at(r, col).v;
                            ++n;
                        }
                    want.u[std::size_t(cr) * want.chroma_width + cc] = std::uint8_t((su + n / 2) /
                                                                                    n);
                    want.v[std::size_t(cr) * want.chroma_width + cc] = std::uint8_t((sv + n / 2) /
                                                                                    n);
                }
            for (CpuLevel level : levels_on_this_cpu()) {
                host::YuvPlanes got;
                host::resize_planes(got, c.width, c.height, format);
                host::rgb_to_yuv(px.data(), c.width, c.height, got.chroma_width, got.chroma_height,
                                 got.y.data(), got.u.data(), got.v.data(), host::yuv_rows(level));
                const std::string what = std::string(name_of(level)) + ", " +
                                         std::to_string(c.width) + "x" + std::to_string(c.height) +
                                         (format == host::ChromaFormat::yuv420 ? " 4:2:0"
                                                                               : " 4:4:4");
                EXPECT_EQ(got.y, want.y) << what;
                EXPECT_EQ(got.u, want.u) << what;
                EXPECT_EQ(got.v, want.v) << what;
                // And back, chroma repeated over its block.
                std::vector<std::uint32_t> back(px.size());
                host::yuv_to_rgb(want, back.data(), host::yuv_rows(level));
                for (int r = 0; r < c.height; ++r)
                    for (int col = 0; col < c.width; ++col) {
                        const std::size_t i = std::size_t(r) * c.width + col;
                        const std::size_t ci = std::size_t(r / sx) * want.chroma_width +
                                               std::size_t(col / sx);
                        ASSERT_EQ(back[i], host::yuv601_to_rgb(want.y[i], want.u[ci], want.v[ci]))
                            << what << " back, row " << r << " column " << col;
                    }
            }
        }
}

}  // namespace
