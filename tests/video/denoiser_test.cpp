// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/cpu_levels.h"
#include "tests/support/frames.h"
#include "video/denoiser.h"
#include "video/video_kernels.h"

namespace {

struct Pixel {
    int y, u, v;
    bool operator==(const Pixel&) const = default;
};

void PrintTo(const Pixel& p, std::ostream* os) {
    *os << "(" << p.y << ", " << p.u << ", " << p.v << ")";
}

// Runs the filter over a row of copies of one pixel triple, at every level
// through its kernel and through temporal_median; all must agree.
Pixel filter(Pixel prev, Pixel cur, Pixel next, std::int32_t strength) {
    constexpr int n = 37;  // spans vector bodies and scalar tails
    std::vector<std::uint8_t> yp(n, std::uint8_t(prev.y)), yn(n, std::uint8_t(next.y));
    std::vector<std::int16_t> up(n, std::int16_t(prev.u)), un(n, std::int16_t(next.u));
    std::vector<std::int16_t> vp(n, std::int16_t(prev.v)), vn(n, std::int16_t(next.v));
    std::vector<std::uint8_t> yc(n, std::uint8_t(cur.y));
    std::vector<std::int16_t> uc(n, std::int16_t(cur.u)), vc(n, std::int16_t(cur.v));
    temporal_median(median_c, yp.data(), yc.data(), yn.data(), up.data(), uc.data(), un.data(),
                    vp.data(), vc.data(), vn.data(), n, 1, strength);
    const Pixel result{yc[0], uc[0], vc[0]};
    for (int i = 0; i < n; ++i) EXPECT_EQ((Pixel{yc[i], uc[i], vc[i]}), result) << i;
    for (CpuLevel level : levels_on_this_cpu()) {
        std::vector<std::uint8_t> y(n, std::uint8_t(cur.y));
        std::vector<std::int16_t> u(n, std::int16_t(cur.u)), v(n, std::int16_t(cur.v));
        video_kernels(level).median(yp.data(), y.data(), yn.data(), up.data(), u.data(), un.data(),
                                    vp.data(), v.data(), vn.data(), n, median_bound(strength));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ((Pixel{y[i], u[i], v[i]}), result) << name_of(level) << " " << i;
    }
    return result;
}

struct ThresholdCase {
    std::int32_t strength;
    int difference;  // the sum of the six differences
    bool filtered;
};

TEST(TemporalMedian, ThresholdAdmitsOnlySumsBelowTwiceT) {
    // All lumas equal, so an admitted pixel takes the next frame's values;
    // the whole difference sits in the next frame's U.
    const ThresholdCase cases[] = {
        {0, 9, true},       {0, 10, false},      {4, 9, true},           {4, 10, false},
        {5, 11, true},      {5, 12, false},      {9, 11, true},          {10, 13, true},
        {10, 14, false},    {100, 49, true},     {100, 50, false},       {-7, 7, true},
        {-7, 8, false},     {-24, 1, true},      {-24, 2, false},        {-25, 0, false},
        {-30, 0, false},    {INT_MIN, 0, false}, {INT_MAX, 65535, true}, {1000, 409, true},
        {1000, 410, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength << ", sum " << c.difference);
        // Split the sum over next's U and V so each stays within 16 bits.
        const int du = c.difference / 2, dv = c.difference - du;
        const Pixel cur{100, -20000, 20000}, prev = cur, next{100, -20000 + du, 20000 - dv};
        EXPECT_EQ(filter(prev, cur, next, c.strength), c.filtered ? next : cur);
    }
}

TEST(TemporalMedian, LargestDifferencesSumWithoutOverflow) {
    // 2 x 255 + 4 x 65535 = 262650: admitted only by a bound above it.
    const Pixel prev{0, -32768, 32767}, cur{255, 32767, -32768}, next{0, -32768, 32767};
    EXPECT_EQ(filter(prev, cur, next, 5 * 131320), cur);   // bound 262650
    EXPECT_EQ(filter(prev, cur, next, 5 * 131321), next);  // bound 262652
}

// The outcome table by luma order, written independently of the comparison
// sequence: 0 current, 1 previous, 2 next.
int outcome(int p, int c, int n) {
    if (p == c && c == n) return 2;
    if (p == c) return n > p ? 1 : 0;
    if (c == n || p == n) return 2;
    if ((p < c && c < n) || (n < c && c < p)) return 0;
    if ((c < p && p < n) || (n < p && p < c)) return 1;
    return 2;  // next is the median
}

TEST(TemporalMedian, EveryLumaOrderIncludingTies) {
    const int lumas[] = {10, 11, 12};
    for (int p : lumas)
        for (int c : lumas)
            for (int n : lumas) {
                SCOPED_TRACE(testing::Message() << "Yp " << p << " Yc " << c << " Yn " << n);
                // Distinct chroma per frame: it must travel with the winning luma.
                const Pixel prev{p, 1, -1}, cur{c, 2, -2}, next{n, 3, -3};
                const Pixel want = outcome(p, c, n) == 0   ? cur
                                   : outcome(p, c, n) == 1 ? prev
                                                           : next;
                EXPECT_EQ(filter(prev, cur, next, 0), want);
            }
}

TEST(TemporalMedian, ChromaFollowsTheLumaThatWon) {
    // Equal lumas below the next one, chroma differences summing to 11 (and
    // 20 from luma): the previous pixel's chroma replaces the current.
    EXPECT_EQ(filter({100, 3, -2}, {100, -2, 1}, {120, 0, 0}, 100), (Pixel{100, 3, -2}));
    EXPECT_EQ(filter({100, 3, -2}, {100, -2, 1}, {120, 0, 0}, 44),
              (Pixel{100, -2, 1}));  // bound 26
    // A one-frame flash on a flat area takes the next frame at every strength.
    for (int strength : {0, 1, 50, 99, 100})
        EXPECT_EQ(filter({50, 4, 4}, {53, 4, 4}, {50, 4, 4}, strength), (Pixel{50, 4, 4}))
            << strength;
    // A large chroma difference alone keeps the pixel at every strength.
    for (int strength : {0, 50, 100})
        EXPECT_EQ(filter({50, 64, 4}, {50, 4, 4}, {50, 4, 4}, strength), (Pixel{50, 4, 4}))
            << strength;
}

TEST(TemporalMedian, EveryVariantMatchesTheScalarBitForBit) {
    std::mt19937 rng(77);
    constexpr std::size_t n = 5003;
    std::vector<std::uint8_t> yp(n), yn(n), yc0(n), yc(n), ycr(n);
    std::vector<std::int16_t> up(n), un(n), vp(n), vn(n), uc0(n), vc0(n), uc(n), vc(n), ucr(n),
        vcr(n);
    const std::int32_t bounds[] = {10, 50, 0, -8, 1, 262650, 262652, 1 << 30, INT_MIN};
    for (int round = 0; round < 24; ++round) {
        // Narrow ranges make ties and admissions common; the wide rounds
        // reach the largest chroma differences.
        const bool wide = round % 3 == 2;
        auto luma = [&] { return std::uint8_t(wide ? rng() : 100 + rng() % 6); };
        auto chroma = [&] { return std::int16_t(wide ? int(rng()) : int(rng() % 7) - 3); };
        for (std::size_t i = 0; i < n; ++i) {
            yp[i] = luma(), yn[i] = luma(), yc0[i] = luma();
            up[i] = chroma(), un[i] = chroma(), uc0[i] = chroma();
            vp[i] = chroma(), vn[i] = chroma(), vc0[i] = chroma();
        }
        const std::int32_t bound = bounds[round % 9];
        ycr = yc0, ucr = uc0, vcr = vc0;
        median_c(yp.data(), ycr.data(), yn.data(), up.data(), ucr.data(), un.data(), vp.data(),
                 vcr.data(), vn.data(), n, bound);
        for (CpuLevel level : levels_on_this_cpu()) {
            for (std::size_t offset : {std::size_t(0), std::size_t(3)}) {
                SCOPED_TRACE(testing::Message()
                             << name_of(level) << " bound " << bound << " offset " << offset);
                yc = yc0, uc = uc0, vc = vc0;
                video_kernels(level).median(
                    yp.data() + offset, yc.data() + offset, yn.data() + offset, up.data() + offset,
                    uc.data() + offset, un.data() + offset, vp.data() + offset, vc.data() + offset,
                    vn.data() + offset, n - offset - 1, bound);
                for (std::size_t i = 0; i < n; ++i) {
                    const bool inside = i >= offset && i < n - 1;
                    ASSERT_EQ(yc[i], inside ? ycr[i] : yc0[i]) << i;
                    ASSERT_EQ(uc[i], inside ? ucr[i] : uc0[i]) << i;
                    ASSERT_EQ(vc[i], inside ? vcr[i] : vc0[i]) << i;
                }
            }
        }
    }
}

TEST(DenoiseFrame, CopiesThePictureOfTheCurrentFrameAndFilters) {
    TestFrames s(19, 5);
    const PictureGeometry& g = s.geometry;
    for (int i = 0; i < g.padded_size; ++i) s.cur.whole.Y[i] = 250;  // the border, never copied
    for (int r = 0; r < g.height; ++r)
        for (int x = 0; x < g.width; ++x)
            luma_row(s.cur.whole.Y, g, r)[x] = std::uint8_t(x * 10 + r + 5);
    for (int i = 0; i < g.plane_size; ++i) {
        s.cur.whole.U[i] = std::int16_t(i - 40), s.cur.whole.V[i] = std::int16_t(40 - i);
        // comp_prev: luma 0, chroma far off. comp_next: the current pixel but
        // for the luma of every third pixel, one level lower.
        s.comp_prev.Y[i] = 0, s.comp_prev.U[i] = 3000, s.comp_prev.V[i] = -3000;
    }
    for (int r = 0; r < g.height; ++r)
        for (int x = 0; x < g.width; ++x) {
            const std::size_t i = std::size_t(r) * g.width + x;
            s.comp_next.Y[i] = std::uint8_t(x * 10 + r + 5 - (i % 3 == 0 ? 1 : 0));
            s.comp_next.U[i] = s.cur.whole.U[i], s.comp_next.V[i] = s.cur.whole.V[i];
        }
    for (CpuLevel level : levels_on_this_cpu()) {
        SCOPED_TRACE(name_of(level));
        const VideoKernels k = video_kernels(level);
        auto denoise = [&](std::int32_t strength, int begin, int end) {
            denoise_frame(k, g, s.cur.whole, s.comp_prev, s.comp_next, s.work, strength, begin,
                          end);
        };
        std::memset(s.work.Y, 0x55, std::size_t(g.plane_size));
        denoise(INT_MAX, 0, g.height);  // every pixel admitted
        for (int r = 0; r < g.height; ++r)
            for (int x = 0; x < g.width; ++x) {
                const std::size_t i = std::size_t(r) * g.width + x;
                // Yp < Yn <= Yc everywhere, so the next pixel wins.
                EXPECT_EQ(s.work.Y[i], s.comp_next.Y[i]) << x << "," << r;
                EXPECT_EQ(s.work.U[i], s.cur.whole.U[i]);
                EXPECT_EQ(s.work.V[i], s.cur.whole.V[i]);
            }
        // The chroma of comp_prev keeps every pixel out: work is the picture,
        // here written in two bands.
        std::memset(s.work.Y, 0x55, std::size_t(g.plane_size));
        denoise(0, 2, 5);
        denoise(0, 0, 2);
        for (int r = 0; r < g.height; ++r)
            for (int x = 0; x < g.width; ++x)
                ASSERT_EQ(s.work.Y[std::size_t(r) * g.width + x], x * 10 + r + 5) << x << "," << r;
    }
}

}  // namespace
