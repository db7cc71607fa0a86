// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/cpu_levels.h"
#include "tests/support/frames.h"
#include "video/half_planes.h"
#include "video/video_kernels.h"

namespace {

// One pass over one line as the rule reads, from a copy of the line.
std::vector<int> reference_line(const std::vector<int>& s, int direction, bool eight_bit) {
    // A line of n samples has n - 1 half samples, one between each pair of neighbours. With n = 1
    // the loop does not run and the line comes back unchanged.
    const int n = int(s.size());
    // Starting from a copy fills the one place that gets no half sample: the last for direction 0,
    // the first for direction 1.
    std::vector<int> out = s;
    for (int a = 0; a + 1 < n; ++a) {
        // The first and last pairs lack an outer neighbour and take the plain average. Inner pairs
        // use weights -1, 5, 5, -1 over 8: in 0, 0, 0, 100, 100, 100 the pair (0, 100) gives (500
        // - 0 - 100) >> 3 = 50 and the next gives (1000 - 0 - 100) >> 3 = 112. The shift rounds
        // down for negative sums too, so (0 + -1) >> 1 is -1.
        int h = (a == 0 || a == n - 2) ? (s[a] + s[a + 1]) >> 1
                                       : (5 * (s[a] + s[a + 1]) - s[a - 1] - s[a + 2]) >> 3;
        // The filter can overshoot its inputs. Eight-bit samples clamp, so 0, 255, 255, 0 gives
        // 2550 >> 3 = 318 and stores 255; 16-bit samples wrap instead.
        if (eight_bit)
            h = h < 0 ? 0 : (h > 255 ? 255 : h);
        else
            h = std::int16_t(std::uint16_t(h & 0xffff));
        // Reads come from s and writes go to out, so a stored half sample never feeds the next
        // one.
        out[direction ? a + 1 : a] = h;
    }
    return out;
}

template <class T>
std::vector<int> as_ints(const T* p, std::size_t n) {
    // Widening to int lets 8-bit and 16-bit planes be compared with the same int model.
    return std::vector<int>(p, p + n);
}

// The expected lines are for direction 0 and for any nonzero direction; eight_bit selects the
// sample type and with it clamping or wrapping.
struct LineCase {
    bool eight_bit;
    std::vector<int> line, direction0, direction1;
};

// Each line runs through the horizontal pass as a one-row plane and through
// the vertical pass as a one-column plane.
TEST(HalfSamplePasses, ExampleLines) {
    const LineCase cases[] = {
        {true, {0, 0, 0, 100, 100, 100}, {0, 0, 50, 112, 100, 100}, {0, 0, 0, 50, 112, 100}},
        {true, {0, 255, 255, 0}, {127, 255, 127, 0}, {0, 127, 255, 127}},
        {true, {50, 60, 70, 80, 90}, {55, 65, 75, 85, 90}, {50, 55, 65, 75, 85}},
        {true, {10, 20}, {15, 20}, {10, 15}},
        {true, {10, 20, 40}, {15, 30, 40}, {10, 15, 30}},
        {true, {77}, {77}, {77}},
        {false, {0, -1, 0, 0}, {-1, -1, 0, 0}, {0, -1, -1, 0}},
        {false, {-10, -10, 20, 20}, {-10, 5, 20, 20}, {-10, -10, 5, 20}},
        {false, {10, 20}, {15, 20}, {10, 15}},
        {false, {-7}, {-7}, {-7}},
        // 49150 does not fit: its low 16 bits are kept, not clamped.
        {false, {-32768, 32767, 32767, -32768}, {-1, -16386, -1, -32768}, {-32768, -1, -16386, -1}},
        {false,
         {32767, 32767, 32767, 32767, 32767},
         {32767, 32767, 32767, 32767, 32767},
         {32767, 32767, 32767, 32767, 32767}},
    };
    std::vector<std::int32_t> scratch(64);
    for (const auto& c : cases) {
        EXPECT_EQ(reference_line(c.line, 0, c.eight_bit), c.direction0);
        EXPECT_EQ(reference_line(c.line, 1, c.eight_bit), c.direction1);
        const int n = int(c.line.size());
        for (int direction : {0, 1, 7}) {
            SCOPED_TRACE(testing::Message() << (c.eight_bit ? "8-bit" : "16-bit") << " line of "
                                            << n << ", direction " << direction);
            const auto& want = direction ? c.direction1 : c.direction0;
            if (c.eight_bit) {
                std::vector<std::uint8_t> a(c.line.begin(), c.line.end()), b = a;
                half_horizontal(a.data(), n, 1, std::uint8_t(direction), scratch.data());
                half_vertical(b.data(), 1, n, std::uint8_t(direction), scratch.data());
                EXPECT_EQ(as_ints(a.data(), a.size()), want);
                EXPECT_EQ(as_ints(b.data(), b.size()), want);
            } else {
                std::vector<std::int16_t> a(c.line.begin(), c.line.end()), b = a;
                half_horizontal(a.data(), n, 1, std::uint8_t(direction), scratch.data());
                half_vertical(b.data(), 1, n, std::uint8_t(direction), scratch.data());
                EXPECT_EQ(as_ints(a.data(), a.size()), want);
                EXPECT_EQ(as_ints(b.data(), b.size()), want);
            }
        }
    }
}

// A pass across the short side sees lines of a single sample, which have no neighbour to average
// with, so the plane has to stay as it was in either direction.
TEST(HalfSamplePasses, OneRowAndOneColumnPlanesStayAcrossTheirShortSide) {
    std::vector<std::int32_t> scratch(64);
    std::vector<std::uint8_t> row{3, 90, 4, 200, 7}, column = row;
    const auto row_before = row;
    half_vertical(row.data(), 5, 1, 0, scratch.data());
    half_horizontal(column.data(), 1, 5, 1, scratch.data());
    EXPECT_EQ(row, row_before);
    EXPECT_EQ(column, row_before);
    std::vector<std::int16_t> crow{-3, 90, -4, 200, 7}, ccolumn = crow;
    const auto crow_before = crow;
    half_vertical(crow.data(), 5, 1, 1, scratch.data());
    half_horizontal(ccolumn.data(), 1, 5, 0, scratch.data());
    EXPECT_EQ(crow, crow_before);
    EXPECT_EQ(ccolumn, crow_before);
}

// A plane filled so every pass meets clamping and sign: 8-bit planes take
// extremes often, 16-bit planes the whole range.
template <class T>
void randomize(T* p, std::size_t n, std::mt19937& rng) {
    for (std::size_t i = 0; i < n; ++i) {
        // One 8-bit sample in four or so is 0 or 255, chosen by a bit that the remainder test
        // leaves free. About a third of the 16-bit samples span -32768 to 32767; the rest stay
        // within -157 to 157, the range the colour conversion tests allow for V.
        const unsigned r = rng();
        if constexpr (sizeof(T) == 1)
            p[i] = std::uint8_t(r % 4 == 0 ? (r & 16 ? 255 : 0) : r >> 8);
        else
            p[i] = std::int16_t(r % 3 == 0 ? int(r >> 16) - 32768 : int(r % 315) - 157);
    }
}

// The pass over every line of a w x h plane, from the reference.
template <class T>
std::vector<int> reference_plane(const std::vector<int>& plane, int w, int h, bool vertical,
                                 int direction) {
    std::vector<int> out = plane;
    const int lines = vertical ? w : h, n = vertical ? h : w;
    for (int l = 0; l < lines; ++l) {
        std::vector<int> line(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            line[k] = plane[vertical ? std::size_t(k) * w + l : std::size_t(l) * w + k];
        line = reference_line(line, direction, sizeof(T) == 1);
        for (int k = 0; k < n; ++k)
            out[vertical ? std::size_t(k) * w + l : std::size_t(l) * w + k] = line[k];
    }
    return out;
}

template <class T>
void check_in_place_passes(int w, int h, std::mt19937& rng) {
    std::vector<std::int32_t> scratch(std::size_t(2 * w));
    for (bool vertical : {false, true})
        for (int direction : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << w << "x" << h << (vertical ? " vertical" : " horizontal")
                         << " direction " << direction << " " << sizeof(T) * 8 << "-bit");
            std::vector<T> plane(std::size_t(w) * h);
            randomize(plane.data(), plane.size(), rng);
            const auto want = reference_plane<T>(as_ints(plane.data(), plane.size()), w, h,
                                                 vertical, direction);
            if (vertical)
                half_vertical(plane.data(), w, h, std::uint8_t(direction), scratch.data());
            else
                half_horizontal(plane.data(), w, h, std::uint8_t(direction), scratch.data());
            ASSERT_EQ(as_ints(plane.data(), plane.size()), want);
        }
}

TEST(HalfSamplePasses, InPlacePassesReadOnlyTheOriginalPlane) {
    std::mt19937 rng(31);
    const int sizes[][2] = {{1, 1}, {1, 6},  {6, 1},   {2, 2},  {3, 3},
                            {4, 5}, {17, 9}, {40, 33}, {97, 97}};
    for (const auto& size : sizes) {
        check_in_place_passes<std::uint8_t>(size[0], size[1], rng);
        check_in_place_passes<std::int16_t>(size[0], size[1], rng);
    }
}

// build_half_planes on frame planes: every level, both directions, the
// three planes against the rule applied to whole (the diagonal plane to the
// vertical result, clamping included). whole stays as it was.
void build_all(CpuLevel level, const TestFrames& s, const FrameSlot& f, int direction) {
    build_half_planes(video_kernels(level), s.geometry, f, std::uint8_t(direction), 0,
                      s.geometry.height);
}

template <class T>
void check_planes(const T* whole, const T* vertical, const T* horizontal, const T* diagonal, int w,
                  int h, int direction) {
    const std::size_t n = std::size_t(w) * h;
    const auto v = reference_plane<T>(as_ints(whole, n), w, h, true, direction);
    EXPECT_EQ(as_ints(vertical, n), v);
    EXPECT_EQ(as_ints(horizontal, n),
              reference_plane<T>(as_ints(whole, n), w, h, false, direction));
    EXPECT_EQ(as_ints(diagonal, n), reference_plane<T>(v, w, h, false, direction));
}

TEST(BuildHalfPlanes, EveryLevelFollowsThePassesBitForBit) {
    std::mt19937 rng(4242);
    const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 3}, {17, 9}, {33, 47}, {64, 16}};
    for (const auto& size : sizes)
        for (CpuLevel level : levels_on_this_cpu())
            for (int direction : {0, 1}) {
                SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " "
                                                << name_of(level) << " direction " << direction);
                TestFrames s(size[0], size[1]);
                FrameSlot& f = s.prev;
                randomize(f.whole.Y, std::size_t(s.geometry.padded_size), rng);
                randomize(f.whole.U, std::size_t(s.geometry.plane_size), rng);
                randomize(f.whole.V, std::size_t(s.geometry.plane_size), rng);
                const auto y = as_ints(f.whole.Y, std::size_t(s.geometry.padded_size));
                const auto u = as_ints(f.whole.U, std::size_t(s.geometry.plane_size));
                build_all(level, s, f, direction);
                EXPECT_EQ(as_ints(f.whole.Y, std::size_t(s.geometry.padded_size)), y);
                EXPECT_EQ(as_ints(f.whole.U, std::size_t(s.geometry.plane_size)), u);
                check_planes(f.whole.Y, f.vertical_half.Y, f.horizontal_half.Y, f.diagonal_half.Y,
                             s.geometry.padded_width, s.geometry.padded_height, direction);
                check_planes(f.whole.U, f.vertical_half.U, f.horizontal_half.U, f.diagonal_half.U,
                             s.geometry.width, s.geometry.height, direction);
                check_planes(f.whole.V, f.vertical_half.V, f.horizontal_half.V, f.diagonal_half.V,
                             s.geometry.width, s.geometry.height, direction);
            }
}

TEST(BuildHalfPlanes, DirectionOnlyMovesWhereHalfSamplesLand) {
    // Direction 1 stores every half sample one place after direction 0, and
    // any nonzero value is direction 1.
    TestFrames s(24, 20);
    std::mt19937 rng(5);
    randomize(s.next.whole.Y, std::size_t(s.geometry.padded_size), rng);
    build_all(detect_cpu_level(), s, s.next, 0);
    const std::vector<std::uint8_t> h0(s.next.horizontal_half.Y,
                                       s.next.horizontal_half.Y + s.geometry.padded_size);
    const std::vector<std::uint8_t> v0(s.next.vertical_half.Y,
                                       s.next.vertical_half.Y + s.geometry.padded_size);
    build_all(detect_cpu_level(), s, s.next, 200);
    const int pw = s.geometry.padded_width;
    for (int r = 0; r < s.geometry.padded_height; ++r)
        for (int c = 0; c + 1 < pw; ++c)
            ASSERT_EQ(s.next.horizontal_half.Y[std::size_t(r) * pw + c + 1],
                      h0[std::size_t(r) * pw + c]);
    for (int r = 0; r + 1 < s.geometry.padded_height; ++r)
        for (int c = 0; c < pw; ++c)
            ASSERT_EQ(s.next.vertical_half.Y[std::size_t(r + 1) * pw + c],
                      v0[std::size_t(r) * pw + c]);
}

TEST(BuildHalfPlanes, BandsInAnyOrderGiveTheWholeFrame) {
    std::mt19937 rng(77);
    for (auto [w, h] : {std::pair{5, 1}, {9, 4}, {33, 21}})
        for (CpuLevel level : levels_on_this_cpu())
            for (int direction : {0, 1}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << name_of(level)
                                                << " direction " << direction);
                TestFrames s(w, h);
                const PictureGeometry& g = s.geometry;
                for (FrameSlot* f : {&s.prev, &s.next}) {
                    randomize(f->whole.Y, std::size_t(g.padded_size), rng);
                    randomize(f->whole.U, std::size_t(g.plane_size), rng);
                    randomize(f->whole.V, std::size_t(g.plane_size), rng);
                }
                std::memcpy(s.next.whole.Y, s.prev.whole.Y, std::size_t(g.padded_size));
                std::memcpy(s.next.whole.U, s.prev.whole.U, std::size_t(g.plane_size) * 2);
                std::memcpy(s.next.whole.V, s.prev.whole.V, std::size_t(g.plane_size) * 2);
                build_all(level, s, s.prev, direction);
                const VideoKernels k = video_kernels(level);
                const int a = h / 3, b = (2 * h) / 3;
                for (auto [begin, end] : {std::pair{b, h}, {0, a}, {a, b}})
                    build_half_planes(k, g, s.next, std::uint8_t(direction), begin, end);
                for (int kind = kind_vertical_half; kind <= kind_diagonal_half; ++kind) {
                    const PlaneSet &want = plane_of_kind(s.prev, kind),
                                   &got = plane_of_kind(s.next, kind);
                    EXPECT_EQ(0, std::memcmp(want.Y, got.Y, std::size_t(g.padded_size))) << kind;
                    EXPECT_EQ(0, std::memcmp(want.U, got.U, std::size_t(g.plane_size) * 2)) << kind;
                    EXPECT_EQ(0, std::memcmp(want.V, got.V, std::size_t(g.plane_size) * 2)) << kind;
                }
            }
}

// The element kernels of every level against the scalar ones, at every
// short length and unaligned offsets, on adversarial and random data.
template <class T>
void check_kernels(HalfKernels<T> (*variant)(), HalfKernels<T> (*reference)(), std::mt19937& rng) {
    constexpr int n = 300;
    std::vector<T> m(n + 8), a(n + 8), b(n + 8), p(n + 8), want(n + 8), got(n + 8);
    for (int round = 0; round < 30; ++round) {
        for (auto* v : {&m, &a, &b, &p}) randomize(v->data(), v->size(), rng);
        if (round == 0) {  // the extremes that overflow narrow lanes
            const T lo = sizeof(T) == 1 ? T(0) : T(-32768), hi = sizeof(T) == 1 ? T(255) : T(32767);
            std::fill(m.begin(), m.end(), lo), std::fill(p.begin(), p.end(), lo);
            std::fill(a.begin(), a.end(), hi), std::fill(b.begin(), b.end(), hi);
        }
        for (int len : {0, 1, 7, 15, 16, 17, 31, 32, 33, 63, 65, n - 5}) {
            const int off = round % 5;
            std::fill(want.begin(), want.end(), T(99)), std::fill(got.begin(), got.end(), T(99));
            reference().four_tap(want.data() + off, m.data() + off, a.data() + off, b.data() + off,
                                 p.data() + off, len);
            variant().four_tap(got.data() + off, m.data() + off, a.data() + off, b.data() + off,
                               p.data() + off, len);
            ASSERT_EQ(got, want) << "four-tap, length " << len;
            reference().average(want.data() + off, a.data() + off, m.data() + off, len);
            variant().average(got.data() + off, a.data() + off, m.data() + off, len);
            ASSERT_EQ(got, want) << "average, length " << len;
        }
    }
}

TEST(HalfSampleKernels, EveryVariantMatchesTheScalarBitForBit) {
    std::mt19937 rng(8);
    // Only levels this CPU offers are tried, since running an unsupported instruction would end
    // the test program. The scalar level matches neither branch because it is the reference
    // itself.
    for (CpuLevel level : levels_on_this_cpu()) {
        SCOPED_TRACE(name_of(level));
        if (level == CpuLevel::sse2) {
            check_kernels(half_kernels8_sse2, half_kernels8_c, rng);
            check_kernels(half_kernels16_sse2, half_kernels16_c, rng);
        } else if (level == CpuLevel::avx2) {
            check_kernels(half_kernels8_avx2, half_kernels8_c, rng);
            check_kernels(half_kernels16_avx2, half_kernels16_c, rng);
        }
    }
}

}  // namespace
