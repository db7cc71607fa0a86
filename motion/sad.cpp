// SPDX-License-Identifier: GPL-2.0-or-later
#include "motion/sad.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELVANE_X86 1
#endif

// The reference kernels stay plain scalar code: the build compiles this
// file without auto-vectorisation, so the scalar level is what it says.

namespace {
template <int N>
std::int32_t sad_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    std::int32_t sum = 0;
    for (int r = 0; r < N; ++r, a += stride, b += stride)
        for (int c = 0; c < N; ++c) {
            const int d = int(a[c]) - int(b[c]);
            sum += d < 0 ? -d : d;
        }
    return sum;
}
}  // namespace

std::int32_t sad_16x16_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    return sad_c<16>(a, b, stride);
}
std::int32_t sad_8x8_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    return sad_c<8>(a, b, stride);
}

SadKernels sad_kernels_selected{sad_16x16_c, sad_8x8_c};

SadKernels sad_kernels(CpuLevel level) {
    SadKernels k{sad_16x16_c, sad_8x8_c};
#if VELVANE_X86
    if (int(level) >= int(CpuLevel::sse2)) k = SadKernels{sad_16x16_sse2, sad_8x8_sse2};
    if (int(level) >= int(CpuLevel::avx2)) k = SadKernels{sad_16x16_avx2, sad_8x8_avx2};
#endif
    return k;
}
