// SPDX-License-Identifier: GPL-2.0-or-later
// RGB to YUV four doubles at a time, with the scalar operations in the same
// order (this file is built without contraction, so nothing fuses). Every
// result is within its 8- or 16-bit range, so the saturating packs only
// narrow.
#include <immintrin.h>

#include "video/conversion.h"

namespace {

struct Yuv {
    __m128i y, u, v;  // four int32 each
};

inline Yuv convert4(__m128i pixels) {
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m256d R = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));
    const __m256d G = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
    const __m256d B = _mm256_cvtepi32_pd(_mm_and_si128(pixels, byte));
    auto k = [](double c) { return _mm256_set1_pd(c); };
    const __m256d y = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k(0.587), G), _mm256_mul_pd(k(0.299), R)),
                      _mm256_mul_pd(k(0.114), B)),
        k(0.5));
    const __m256d u = _mm256_add_pd(
        _mm256_sub_pd(_mm256_mul_pd(k(0.436), B),
                      _mm256_add_pd(_mm256_mul_pd(k(0.289), G), _mm256_mul_pd(k(0.147), R))),
        k(255.5));
    const __m256d v = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(k(0.615), R), _mm256_mul_pd(k(0.515), G)),
                      _mm256_mul_pd(k(0.1), B)),
        k(255.5));
    const __m128i offset = _mm_set1_epi32(255);
    return Yuv{_mm256_cvttpd_epi32(y), _mm_sub_epi32(_mm256_cvttpd_epi32(u), offset),
               _mm_sub_epi32(_mm256_cvttpd_epi32(v), offset)};
}

}  // namespace

void convert_row_avx2(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u,
                      std::int16_t* v, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const Yuv lo = convert4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x)));
        const Yuv hi = convert4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x + 4)));
        const __m128i y16 = _mm_packs_epi32(lo.y, hi.y);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(y16, y16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), _mm_packs_epi32(lo.u, hi.u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_packs_epi32(lo.v, hi.v));
    }
    convert_row_c(pixels + x, y + x, u + x, v + x, n - x);
}
