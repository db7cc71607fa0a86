// SPDX-License-Identifier: GPL-2.0-or-later
// yuv_to_rgb four doubles at a time. The operations are the scalar ones in
// the same order (multiply, add, add, truncate; this file is built without
// contraction, so nothing fuses); packing with signed and then unsigned
// saturation is the clamp to 0..255.
#include <immintrin.h>

#include "video/views.h"

namespace {

struct Channels {
    __m128i r, g, b;  // four int32 each
};

// Four pixels from int32 lanes of Y, U and V.
inline Channels convert4(__m128i y, __m128i u, __m128i v) {
    const __m256d c114 = _mm256_set1_pd(1.14), c0395 = _mm256_set1_pd(0.395),
                  c0581 = _mm256_set1_pd(0.581), c2032 = _mm256_set1_pd(2.032),
                  half = _mm256_set1_pd(0.5);
    const __m256d Y = _mm256_cvtepi32_pd(y), U = _mm256_cvtepi32_pd(u), V = _mm256_cvtepi32_pd(v);
    const __m256d r = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(V, c114), Y), half);
    const __m256d g = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(Y, _mm256_mul_pd(U, c0395)), _mm256_mul_pd(V, c0581)), half);
    const __m256d b = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(U, c2032), Y), half);
    return Channels{_mm256_cvttpd_epi32(r), _mm256_cvttpd_epi32(g), _mm256_cvttpd_epi32(b)};
}

}  // namespace

void view_row_avx2(const std::uint8_t* y, const std::int16_t* u, const std::int16_t* v,
                   std::uint32_t* out, int n) {
    const __m128i zero = _mm_setzero_si128();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i y32 = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + j)));
        const __m256i u32 = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + j)));
        const __m256i v32 = _mm256_cvtepi16_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)));
        const Channels lo = convert4(_mm256_castsi256_si128(y32), _mm256_castsi256_si128(u32),
                                     _mm256_castsi256_si128(v32));
        const Channels hi = convert4(_mm256_extracti128_si256(y32, 1),
                                     _mm256_extracti128_si256(u32, 1),
                                     _mm256_extracti128_si256(v32, 1));
        const __m128i r = _mm_packus_epi16(_mm_packs_epi32(lo.r, hi.r), zero);
        const __m128i g = _mm_packus_epi16(_mm_packs_epi32(lo.g, hi.g), zero);
        const __m128i b = _mm_packus_epi16(_mm_packs_epi32(lo.b, hi.b), zero);
        const __m128i bg = _mm_unpacklo_epi8(b, g);
        const __m128i r0 = _mm_unpacklo_epi8(r, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_unpacklo_epi16(bg, r0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 4), _mm_unpackhi_epi16(bg, r0));
    }
    view_row_c(y + j, u + j, v + j, out + j, n - j);
}
