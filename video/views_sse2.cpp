// SPDX-License-Identifier: GPL-2.0-or-later
// yuv_to_rgb two doubles at a time. The operations are the scalar ones in the
// same order (multiply, add, add, truncate); packing with signed and then
// unsigned saturation is the clamp to 0..255.
#include <emmintrin.h>

#include "video/views.h"

namespace {

struct Channels {
    __m128i r, g, b;  // four int32 each
};

// The two truncated integers land in the low half and the upper half is zero, which is why
// truncate4 joins low halves.
inline __m128i pair(__m128d value) { return _mm_cvttpd_epi32(value); }

inline __m128i truncate4(__m128d lo, __m128d hi) { return _mm_unpacklo_epi64(pair(lo), pair(hi)); }

// Four pixels from int32 lanes of Y, U and V.
inline Channels convert4(__m128i y, __m128i u, __m128i v) {
    const __m128d c114 = _mm_set1_pd(1.14), c0395 = _mm_set1_pd(0.395), c0581 = _mm_set1_pd(0.581),
                  c2032 = _mm_set1_pd(2.032), half = _mm_set1_pd(0.5);
    const __m128d y0 = _mm_cvtepi32_pd(y), y1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(y, 0xee));
    const __m128d u0 = _mm_cvtepi32_pd(u), u1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(u, 0xee));
    const __m128d v0 = _mm_cvtepi32_pd(v), v1 = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xee));
    auto red = [&](__m128d Y, __m128d V) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(V, c114), Y), half);
    };
    auto green = [&](__m128d Y, __m128d U, __m128d V) {
        return _mm_add_pd(_mm_sub_pd(_mm_sub_pd(Y, _mm_mul_pd(U, c0395)), _mm_mul_pd(V, c0581)),
                          half);
    };
    auto blue = [&](__m128d Y, __m128d U) {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(U, c2032), Y), half);
    };
    return Channels{truncate4(red(y0, v0), red(y1, v1)),
                    truncate4(green(y0, u0, v0), green(y1, u1, v1)),
                    truncate4(blue(y0, u0), blue(y1, u1))};
}

// Doubling each sample puts it in the lane's top half, so the arithmetic shift extends its sign:
// -3 becomes 0xFFFDFFFD, then 0xFFFFFFFD.
inline __m128i widen16(__m128i x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); }
inline __m128i widen16_hi(__m128i x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); }

}  // namespace

void view_row_sse2(const std::uint8_t* y, const std::int16_t* u, const std::int16_t* v,
                   std::uint32_t* out, int n) {
    const __m128i zero = _mm_setzero_si128();
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m128i y16 = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + j)), zero);
        const __m128i u16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + j));
        const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
        const Channels lo = convert4(_mm_unpacklo_epi16(y16, zero), widen16(u16), widen16(v16));
        const Channels hi = convert4(_mm_unpackhi_epi16(y16, zero), widen16_hi(u16),
                                     widen16_hi(v16));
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
