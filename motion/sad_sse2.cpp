// SPDX-License-Identifier: GPL-2.0-or-later
// SSE2 kernels: one 16-sample row per PSADBW. No MMX registers, so the
// floating-point state is never touched.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "motion/sad.h"
#include "motion/sad_rows_sse2.h"

using namespace sad_rows;

// Sums absolute differences two rows per pass, even rows in s0 and odd rows in s1, so neither
// running sum waits on the other; the unaligned loads accept any block address.
std::int32_t sad_16x16_sse2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    for (int r = 0; r < 16; r += 2, a += 2 * stride, b += 2 * stride) {
        s0 = _mm_add_epi32(s0, _mm_sad_epu8(load16(a), load16(b)));
        s1 = _mm_add_epi32(s1, _mm_sad_epu8(load16(a + stride), load16(b + stride)));
    }
    return total(_mm_add_epi32(s0, s1));
}

std::int32_t sad_8x8_sse2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    __m128i s = _mm_setzero_si128();
    // Two 8-sample rows fill one register, so four passes cover the block; each pass adds at most
    // 8 * 255 = 2040 to either 64-bit half.
    for (int r = 0; r < 8; r += 2, a += 2 * stride, b += 2 * stride)
        s = _mm_add_epi32(s, _mm_sad_epu8(load8x2(a, stride), load8x2(b, stride)));
    return total(s);
}
#endif
