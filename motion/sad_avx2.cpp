// SPDX-License-Identifier: GPL-2.0-or-later
// AVX2 kernels: two 16-sample rows, or four 8-sample rows, per VPSADBW.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "motion/sad.h"
#include "motion/sad_rows_avx2.h"

using namespace sad_rows;

// Sums absolute differences over sixteen rows, four per pass, into two independent accumulators;
// both blocks share one stride, and neither needs alignment because the row loads are unaligned.
std::int32_t sad_16x16_avx2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
    for (int r = 0; r < 16; r += 4, a += 4 * stride, b += 4 * stride) {
        s0 = _mm256_add_epi32(s0, _mm256_sad_epu8(rows16x2(a, stride), rows16x2(b, stride)));
        s1 = _mm256_add_epi32(s1, _mm256_sad_epu8(rows16x2(a + 2 * stride, stride),
                                                  rows16x2(b + 2 * stride, stride)));
    }
    // The largest possible sum is 256 * 255 = 65280, so the 32-bit adds cannot overflow.
    return total(_mm256_add_epi32(s0, s1));
}

std::int32_t sad_8x8_avx2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    const __m256i s0 = _mm256_sad_epu8(rows8x4(a, stride), rows8x4(b, stride));
    const __m256i s1 = _mm256_sad_epu8(rows8x4(a + 4 * stride, stride),
                                       rows8x4(b + 4 * stride, stride));
    return total(_mm256_add_epi32(s0, s1));
}
#endif
