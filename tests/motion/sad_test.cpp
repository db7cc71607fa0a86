// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "motion/exhaustive/search.h"
#include "motion/sad.h"
#include "video/video_kernels.h"

namespace {

// Written from the definition, independent of the library's scalar kernel.
std::int32_t reference_sad(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride,
                           int n) {
    std::int32_t sum = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) sum += std::abs(a[r * stride + c] - b[r * stride + c]);
    return sum;
}

struct Level {
    CpuLevel level;
    const char* name;
};

void PrintTo(const Level& l, std::ostream* os) { *os << l.name; }

class KernelTest : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (int(GetParam().level) > int(detect_cpu_level()))
            GTEST_SKIP() << "this CPU lacks " << GetParam().name;
        k = sad_kernels(GetParam().level);
    }
    std::int32_t sad(int n, const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
        return n == 16 ? k.sad_16x16(a, b, stride) : k.sad_8x8(a, b, stride);
    }
    SadKernels k{};
};

TEST_P(KernelTest, RandomBlocksAtEveryOffsetAndStrideMatchReference) {
    std::mt19937 rng(20240611u);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n : {8, 16})
        for (std::ptrdiff_t stride : {16, 17, 33, 64, 100, 816, 2016}) {
            std::vector<std::uint8_t> a(std::size_t(stride) * 16 + 64), b(a.size());
            for (auto& v : a) v = std::uint8_t(byte(rng));
            for (auto& v : b) v = std::uint8_t(byte(rng));
            for (int oa = 0; oa < 32; ++oa) {
                const int ob = (oa * 7 + 3) % 32;  // a and b misaligned differently
                SCOPED_TRACE("n " + std::to_string(n) + " stride " + std::to_string(stride) +
                             " offsets " + std::to_string(oa) + "," + std::to_string(ob));
                const std::uint8_t* pa = a.data() + oa;
                const std::uint8_t* pb = b.data() + ob;
                EXPECT_EQ(sad(n, pa, pb, stride), reference_sad(pa, pb, stride, n));
            }
        }
}

TEST_P(KernelTest, ExtremesGiveExactSumsWithoutSaturation) {
    constexpr std::ptrdiff_t stride = 40;
    std::vector<std::uint8_t> zero(stride * 16 + 8, 0), full(zero.size(), 255), ramp(zero.size()),
        check(zero.size()), inverse(zero.size());
    for (std::size_t i = 0; i < zero.size(); ++i) {
        ramp[i] = std::uint8_t(i * 37);
        check[i] = ((i % stride) + i / stride) % 2 ? 255 : 0;
        inverse[i] = std::uint8_t(255 - check[i]);
    }
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>&a, &b;
        std::int32_t want16, want8;  // -1: compare with the reference
    } cases[] = {
        {"0 vs 255", zero, full, 65280, 16320},
        {"255 vs 0", full, zero, 65280, 16320},
        {"identical ramps", ramp, ramp, 0, 0},
        {"checkerboard vs inverse", check, inverse, 65280, 16320},
        {"checkerboard vs 0", check, zero, 32640, 8160},
        {"ramp vs 255", ramp, full, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int off : {0, 1, 7}) {
            const auto* a = c.a.data() + off;
            const auto* b = c.b.data() + off;
            const std::int32_t w16 = c.want16 < 0 ? reference_sad(a, b, stride, 16) : c.want16;
            const std::int32_t w8 = c.want8 < 0 ? reference_sad(a, b, stride, 8) : c.want8;
            EXPECT_EQ(sad(16, a, b, stride), w16);
            EXPECT_EQ(sad(8, a, b, stride), w8);
            // Symmetric in its two blocks.
            EXPECT_EQ(sad(16, b, a, stride), w16);
            EXPECT_EQ(sad(8, b, a, stride), w8);
        }
    }
}

TEST_P(KernelTest, ReadsOnlyTheBlockOfEachRow) {
    // A 720-wide picture: stride 816. Everything outside the n x n block
    // differs by 255 between the planes, so any stray read shows in the sum.
    constexpr std::ptrdiff_t stride = 816;
    for (int n : {8, 16}) {
        std::vector<std::uint8_t> a(stride * 18, 0), b(stride * 18, 255);
        std::uint8_t* pa = a.data() + stride + 5;
        std::uint8_t* pb = b.data() + stride + 5;
        std::int32_t want = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                pa[r * stride + c] = std::uint8_t(r * 16 + c);
                pb[r * stride + c] = std::uint8_t(3 * c + r);
                want += std::abs(int(pa[r * stride + c]) - int(pb[r * stride + c]));
            }
        EXPECT_EQ(sad(n, pa, pb, stride), want) << "n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelTest,
                         ::testing::Values(Level{CpuLevel::scalar, "scalar"},
                                           Level{CpuLevel::sse2, "sse2"},
                                           Level{CpuLevel::avx2, "avx2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KernelDispatch, DetectsWhatThisMachineReports) {
#if defined(__x86_64__)
    // SSE2 is part of x86-64.
    EXPECT_GE(int(detect_cpu_level()), int(CpuLevel::sse2));
#endif
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    // The compiler's runtime checks the same CPUID and XCR0 bits.
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    EXPECT_EQ(detect_cpu_level() == CpuLevel::avx2, avx2);
#endif
}

}  // namespace
