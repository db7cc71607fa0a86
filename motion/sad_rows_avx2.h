// SPDX-License-Identifier: GPL-2.0-or-later
// Row loads and the final sum shared by the AVX2 block-difference kernels.
// Include only from files built with AVX2 enabled (*_avx2.cpp).
#pragma once

#include <immintrin.h>

#include "motion/sad_rows_sse2.h"

// Internal linkage: files built for different instruction sets include
// these, and a copy built for one must never serve another.
namespace sad_rows {
namespace {

inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Two 16-sample rows, one per lane.
inline __m256i rows16x2(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + stride), 1);
}
// Four 8-sample rows.
inline __m256i rows8x4(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load8x2(p, stride)),
                                   load8x2(p + 2 * stride, stride), 1);
}
// The four 64-bit lanes of a VPSADBW result.
inline std::int32_t total(__m256i v) {
    return total(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

}  // namespace
}  // namespace sad_rows
