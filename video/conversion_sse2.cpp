// SPDX-License-Identifier: GPL-2.0-or-later
// RGB to YUV two doubles at a time, with the scalar operations in the same
// order. Every result is within its 8- or 16-bit range, so the saturating
// packs only narrow.
#include <emmintrin.h>

#include "video/conversion.h"

namespace {

struct Yuv {
    __m128i y, u, v;  // two int32 each, in the low half
};

inline Yuv convert2(__m128i rgb) {
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m128d R = _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(rgb, 16), byte));
    const __m128d G = _mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(rgb, 8), byte));
    const __m128d B = _mm_cvtepi32_pd(_mm_and_si128(rgb, byte));
    auto k = [](double c) { return _mm_set1_pd(c); };
    const __m128d y = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(k(0.587), G), _mm_mul_pd(k(0.299), R)),
                   _mm_mul_pd(k(0.114), B)),
        k(0.5));
    const __m128d u = _mm_add_pd(
        _mm_sub_pd(_mm_mul_pd(k(0.436), B),
                   _mm_add_pd(_mm_mul_pd(k(0.289), G), _mm_mul_pd(k(0.147), R))),
        k(255.5));
    const __m128d v = _mm_add_pd(
        _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(k(0.615), R), _mm_mul_pd(k(0.515), G)),
                   _mm_mul_pd(k(0.1), B)),
        k(255.5));
    return Yuv{_mm_cvttpd_epi32(y), _mm_cvttpd_epi32(u), _mm_cvttpd_epi32(v)};
}

inline __m128i join(__m128i lo, __m128i hi) { return _mm_unpacklo_epi64(lo, hi); }

}  // namespace

void convert_row_sse2(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u,
                      std::int16_t* v, int n) {
    const __m128i offset = _mm_set1_epi32(255);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m128i ys[2], us[2], vs[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x + 4 * h));
            const Yuv a = convert2(p), b = convert2(_mm_shuffle_epi32(p, 0xee));
            ys[h] = join(a.y, b.y);
            us[h] = _mm_sub_epi32(join(a.u, b.u), offset);
            vs[h] = _mm_sub_epi32(join(a.v, b.v), offset);
        }
        const __m128i y16 = _mm_packs_epi32(ys[0], ys[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(y16, y16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), _mm_packs_epi32(us[0], us[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm_packs_epi32(vs[0], vs[1]));
    }
    convert_row_c(pixels + x, y + x, u + x, v + x, n - x);
}
