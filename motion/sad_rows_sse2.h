// SPDX-License-Identifier: GPL-2.0-or-later
// Row loads and the final sum shared by the SSE2 block-difference kernels.
// Include only from files built with SSE2 enabled (*_sse2.cpp, *_avx2.cpp).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

// Internal linkage: files built for different instruction sets include
// these, and a copy built for one must never serve another.
namespace sad_rows {
namespace {

inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Two 8-sample rows in one register.
inline __m128i load8x2(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}
// The two 64-bit lanes of a PSADBW result.
inline std::int32_t total(__m128i v) {
    return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}

}  // namespace
}  // namespace sad_rows
