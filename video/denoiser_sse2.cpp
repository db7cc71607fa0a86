// SPDX-License-Identifier: GPL-2.0-or-later
// The temporal median eight pixels at a time. Lumas sit in 16-bit lanes;
// absolute differences of 16-bit chroma can reach 65535, so they are taken
// as max - min (exact as unsigned 16-bit) and summed in 32-bit lanes.
#include <emmintrin.h>

#include "video/denoiser.h"

namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i absdiff(__m128i a, __m128i b) {
    return _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
}
// Merges bit by bit, so each mask lane must be all ones or all zeros, which is what the
// comparisons below produce.
inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

}  // namespace

void median_sse2(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                 const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                 const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
                 std::int32_t bound) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi32(bound);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i Yp = _mm_unpacklo_epi8(
            _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(yp + i))), zero);
        const __m128i Yc = _mm_unpacklo_epi8(
            _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(yc + i))), zero);
        const __m128i Yn = _mm_unpacklo_epi8(
            _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(yn + i))), zero);
        const __m128i Up = load(up + i), Uc = load(uc + i), Un = load(un + i);
        const __m128i Vp = load(vp + i), Vc = load(vc + i), Vn = load(vn + i);

        const __m128i dy = _mm_add_epi16(absdiff(Yp, Yc), absdiff(Yc, Yn));
        const __m128i d[5] = {dy, absdiff(Up, Uc), absdiff(Vp, Vc), absdiff(Uc, Un),
                              absdiff(Vc, Vn)};
        __m128i lo = zero, hi = zero;
        for (const __m128i& x : d) {
            lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(x, zero));
            hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(x, zero));
        }
        const __m128i admit = _mm_packs_epi32(_mm_cmpgt_epi32(limit, lo),
                                              _mm_cmpgt_epi32(limit, hi));

        const __m128i ones = _mm_cmpeq_epi16(zero, zero);
        const __m128i below = _mm_cmpgt_epi16(Yc, Yp);  // Yp < Yc
        const __m128i keep = select(below, _mm_cmpgt_epi16(Yn, Yc), _mm_cmpgt_epi16(Yc, Yn));
        const __m128i next_wins = select(below,
                                         _mm_xor_si128(_mm_cmpgt_epi16(Yp, Yn), ones),   // Yp <= Yn
                                         _mm_xor_si128(_mm_cmpgt_epi16(Yn, Yp), ones));  // Yp >= Yn
        const __m128i moves = _mm_andnot_si128(keep, admit);
        const __m128i take_next = _mm_and_si128(moves, next_wins);
        const __m128i take_prev = _mm_andnot_si128(next_wins, moves);

        auto pick = [&](__m128i p, __m128i c, __m128i nx) {
            return select(take_next, nx, select(take_prev, p, c));
        };
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(yc + i)),
                         _mm_packus_epi16(pick(Yp, Yc, Yn), zero));
        _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(uc + i)), pick(Up, Uc, Un));
        _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(vc + i)), pick(Vp, Vc, Vn));
    }
    median_c(yp + i, yc + i, yn + i, up + i, uc + i, un + i, vp + i, vc + i, vn + i, n - i, bound);
}
