// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "motion/sad.h"
#include "motion/predictive/candidates.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/packed_sad.h"

namespace {

// Written out again here, independent of the kernels under test.
int reference_sad(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride, int n) {
    int sum = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            sum += std::abs(int(a[r * stride + c]) - int(b[r * stride + c]));
    return sum;
}

struct Level {
    const char* name;
    CpuLevel level;
};

// googletest finds this overload by argument lookup and prints the level's name instead of the raw
// bytes of the struct.
void PrintTo(const Level& l, std::ostream* os) { *os << l.name; }

class PackedSad : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so kernels with instructions this
        // CPU does not have are not executed.
        if (int(GetParam().level) > int(detect_cpu_level())) GTEST_SKIP() << "CPU lacks this level";
    }
};

TEST_P(PackedSad, ExactBelowTheBoundAndABoundAboveIt) {
    const PackedKernels k = predictive_kernels(GetParam().level).packed;
    std::mt19937 rng(20240601);  // fixed seed: failures repeat
    enum Fill { random, extremes, alternating, near };
    for (int n : {16, 8})
        for (std::ptrdiff_t stride :
             {std::ptrdiff_t(16), std::ptrdiff_t(17), std::ptrdiff_t(97), std::ptrdiff_t(816)})
            for (int fill : {random, extremes, alternating, near})
                for (int trial = 0; trial < 40; ++trial) {
                    SCOPED_TRACE(testing::Message() << n << "x" << n << " stride " << stride
                                                    << " fill " << fill << " trial " << trial);
                    // Blocks at odd offsets of planes with no slack after them.
                    const std::size_t offset = rng() % 32;
                    const std::size_t bytes = offset + std::size_t(n - 1) * stride + std::size_t(n);
                    std::vector<std::uint8_t> a(bytes), b(bytes);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        switch (fill) {
                        case random:
                            a[i] = std::uint8_t(rng());
                            b[i] = std::uint8_t(rng());
                            break;
                        case extremes:
                            a[i] = 255;
                            b[i] = 0;
                            break;
                        case alternating:
                            a[i] = (i & 1) ? 255 : 0;
                            b[i] = (i & 1) ? 0 : 255;
                            break;
                        default:
                            a[i] = std::uint8_t(rng());
                            b[i] = std::uint8_t(a[i] + rng() % 5 - 2);
                        }
                    }
                    const std::uint8_t* cur = a.data() + offset;
                    const std::uint8_t* ref = b.data() + offset;
                    alignas(32) std::uint8_t packed[256];
                    pack_block(cur, stride, n, packed);
                    for (int r = 0; r < n; ++r)
                        for (int c = 0; c < n; ++c)
                            ASSERT_EQ(packed[r * n + c], cur[r * stride + c]);
                    const int exact = reference_sad(cur, ref, stride, n);
                    const BoundedSad sad = n == 16 ? k.sad_16x16 : k.sad_8x8;
                    const std::int32_t bounds[] = {
                        2147483647, exact + 1, exact, exact / 2, 0, std::int32_t(rng() % 70000)};
                    for (std::int32_t bound : bounds) {
                        const std::int32_t v = sad(packed, ref, stride, bound);
                        if (exact < bound) {
                            EXPECT_EQ(v, exact) << "bound " << bound;
                        } else {
                            EXPECT_GE(v, bound) << "bound " << bound;
                            EXPECT_LE(v, exact) << "bound " << bound;
                        }
                    }
                }
}

// Rows first .. last - 1 of a 16x16 difference, written out again.
int reference_rows(const std::uint8_t* packed, const std::uint8_t* b, std::ptrdiff_t stride,
                   int first, int last) {
    int sum = 0;
    for (int r = first; r < last; ++r)
        for (int c = 0; c < 16; ++c)
            sum += std::abs(int(packed[r * 16 + c]) - int(b[r * stride + c]));
    return sum;
}

TEST_P(PackedSad, RowStagesAddUpToTheWholeDifference) {
    // Eight candidates scattered over one plane with no slack after it,
    // the top rows compared with minimums on both sides of every sum.
    const PackedKernels k = predictive_kernels(GetParam().level).packed;
    std::mt19937 rng(77);
    for (std::ptrdiff_t stride : {std::ptrdiff_t(16), std::ptrdiff_t(41), std::ptrdiff_t(816)})
        for (int trial = 0; trial < 60; ++trial) {
            SCOPED_TRACE(testing::Message() << "stride " << stride << " trial " << trial);
            const std::size_t rows = 40, bytes = rows * std::size_t(stride);
            std::vector<std::uint8_t> plane(bytes);
            const bool extremes = trial % 4 == 0;
            for (auto& v : plane)
                v = extremes ? std::uint8_t((rng() & 1) * 255) : std::uint8_t(rng());
            alignas(32) std::uint8_t packed[256];
            for (auto& v : packed)
                v = extremes ? std::uint8_t(255 - (rng() & 1) * 255) : std::uint8_t(rng());
            const std::uint8_t* ref[8];
            for (auto& r : ref) {
                const std::size_t row = rng() % (rows - 15);
                const std::size_t col = rng() % std::size_t(stride - 15);
                r = plane.data() + row * std::size_t(stride) + col;
            }
            for (const int rows : {4, 8}) {
                const TopRowsSad first = rows == 4 ? k.top4_16x16_x8 : k.top8_16x16_x8;
                int want_top[8];
                for (int i = 0; i < 8; ++i)
                    want_top[i] = reference_rows(packed, ref[i], stride, 0, rows);
                const std::int32_t minimum = trial % 3 == 0 ? want_top[trial % 8]
                                                            : std::int32_t(rng() % 16000);
                alignas(32) std::int32_t top[8];
                const unsigned below = first(packed, ref, stride, minimum, top);
                for (int i = 0; i < 8; ++i) {
                    EXPECT_EQ(top[i], want_top[i]) << rows << " rows, candidate " << i;
                    EXPECT_EQ((below >> i) & 1u, unsigned(want_top[i] < minimum))
                        << rows << " rows, candidate " << i;
                }
                EXPECT_EQ(below >> 8, 0u);
            }
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(k.middle_16x16(packed, ref[i], stride),
                          reference_rows(packed, ref[i], stride, 4, 8));
                EXPECT_EQ(k.bottom_16x16(packed, ref[i], stride),
                          reference_rows(packed, ref[i], stride, 8, 16));
            }
            // Rings around a centre whose widest ring touches the plane's
            // edges, including its last sample.
            for (const int step : {1, 2, 4, 8}) {
                if (stride < 16 + 2 * step) continue;
                const std::size_t row = std::size_t(step) +
                                        rng() % (rows - 15 - 2 * std::size_t(step));
                const std::size_t col = trial % 5 == 0
                                            ? std::size_t(stride) - 16 - std::size_t(step)
                                            : std::size_t(step) +
                                                  rng() % std::size_t(stride - 15 - 2 * step);
                const std::uint8_t* centre = plane.data() + row * std::size_t(stride) + col;
                int want_top[8];
                for (int i = 0; i < 8; ++i)
                    want_top[i] = reference_rows(
                        packed, centre + (ring_steps[i][1] * stride + ring_steps[i][0]) * step,
                        stride, 0, 8);
                const std::int32_t minimum = trial % 3 == 0 ? want_top[trial % 8]
                                                            : std::int32_t(rng() % 16000);
                alignas(32) std::int32_t top[8];
                const unsigned below = k.ring8_16x16(step, packed, centre, stride, minimum, top);
                for (int i = 0; i < 8; ++i) {
                    EXPECT_EQ(top[i], want_top[i]) << "step " << step << ", candidate " << i;
                    EXPECT_EQ((below >> i) & 1u, unsigned(want_top[i] < minimum))
                        << "step " << step << ", candidate " << i;
                }
                EXPECT_EQ(below >> 8, 0u);
            }
        }
}

TEST_P(PackedSad, FullDifferenceOfOppositeBlocks) {
    const PackedKernels k = predictive_kernels(GetParam().level).packed;
    std::vector<std::uint8_t> ones(16 * 16, 255), zeros(16 * 16, 0);
    EXPECT_EQ(k.sad_16x16(ones.data(), zeros.data(), 16, 2147483647), 65280);
    EXPECT_EQ(k.sad_8x8(ones.data(), zeros.data(), 16, 2147483647), 16320);
    EXPECT_EQ(k.sad_16x16(zeros.data(), ones.data(), 16, 65281), 65280);
    const std::uint8_t* refs[8] = {zeros.data(), zeros.data(), zeros.data(), zeros.data(),
                                   zeros.data(), zeros.data(), zeros.data(), zeros.data()};
    alignas(32) std::int32_t top[8];
    EXPECT_EQ(k.top4_16x16_x8(ones.data(), refs, 16, 16321, top), 0xffu);
    EXPECT_EQ(k.top4_16x16_x8(ones.data(), refs, 16, 16320, top), 0u);
    EXPECT_EQ(top[7], 16320);
    EXPECT_EQ(k.top8_16x16_x8(ones.data(), refs, 16, 32640, top), 0u);
    EXPECT_EQ(top[0], 32640);
    EXPECT_EQ(k.middle_16x16(ones.data(), zeros.data(), 16) +
                  k.bottom_16x16(ones.data(), zeros.data(), 16),
              65280 - 16320);
}

#if defined(__i386__) || defined(__x86_64__)
TEST(SubsampleBy4, MatchesThePlainSubsampling) {
    // Widths around the 64-sample step of the vector loop, with tails, and
    // random samples whose high bits must not leak into the kept ones.
    std::mt19937 rng(99);
    for (const int w : {3, 4, 63, 64, 67, 127, 128, 130, 816, 1023})
        for (const int h : {1, 4, 9}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            std::vector<std::uint8_t> src(std::size_t(w) * h);
            for (auto& v : src) v = std::uint8_t(rng());
            const std::size_t out = std::size_t(w >> 2) * std::size_t(h >> 2);
            std::vector<std::uint8_t> want(out + 16, 0x5a), got(out + 16, 0x5a);
            subsample_plane(src.data(), want.data(), w, h, 4);
            subsample_by_4_sse2(src.data(), got.data(), w, h);
            EXPECT_EQ(got, want);
        }
}
#endif

INSTANTIATE_TEST_SUITE_P(Levels, PackedSad,
                         ::testing::Values(Level{"scalar", CpuLevel::scalar},
                                           Level{"sse2", CpuLevel::sse2},
                                           Level{"avx2", CpuLevel::avx2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
