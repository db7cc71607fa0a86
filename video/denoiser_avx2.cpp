// SPDX-License-Identifier: GPL-2.0-or-later
// The temporal median sixteen pixels at a time. Lumas sit in 16-bit lanes;
// absolute differences of 16-bit chroma can reach 65535, so they are taken
// as max - min (exact as unsigned 16-bit) and summed in 32-bit lanes. The
// in-lane pack of the 32-bit masks undoes the in-lane unpacks.
#include <immintrin.h>

#include "video/denoiser.h"

namespace {

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline __m256i bytes(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(
        _mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p))));
}
inline __m256i absdiff(__m256i a, __m256i b) {
    return _mm256_sub_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
}

}  // namespace

void median_avx2(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                 const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                 const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
                 std::int32_t bound) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi32(bound);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i Yp = bytes(yp + i), Yc = bytes(yc + i), Yn = bytes(yn + i);
        const __m256i Up = load(up + i), Uc = load(uc + i), Un = load(un + i);
        const __m256i Vp = load(vp + i), Vc = load(vc + i), Vn = load(vn + i);

        const __m256i dy = _mm256_add_epi16(absdiff(Yp, Yc), absdiff(Yc, Yn));
        const __m256i d[5] = {dy, absdiff(Up, Uc), absdiff(Vp, Vc), absdiff(Uc, Un),
                              absdiff(Vc, Vn)};
        __m256i lo = zero, hi = zero;
        for (const __m256i& x : d) {
            lo = _mm256_add_epi32(lo, _mm256_unpacklo_epi16(x, zero));
            hi = _mm256_add_epi32(hi, _mm256_unpackhi_epi16(x, zero));
        }
        const __m256i admit = _mm256_packs_epi32(_mm256_cmpgt_epi32(limit, lo),
                                                 _mm256_cmpgt_epi32(limit, hi));

        const __m256i below = _mm256_cmpgt_epi16(Yc, Yp);  // Yp < Yc
        const __m256i keep = _mm256_blendv_epi8(_mm256_cmpgt_epi16(Yc, Yn),
                                                _mm256_cmpgt_epi16(Yn, Yc), below);
        // Yp <= Yn when below, Yp >= Yn otherwise: the complements of Yp > Yn and Yn > Yp.
        const __m256i next_loses = _mm256_blendv_epi8(_mm256_cmpgt_epi16(Yn, Yp),
                                                      _mm256_cmpgt_epi16(Yp, Yn), below);
        const __m256i moves = _mm256_andnot_si256(keep, admit);
        const __m256i take_next = _mm256_andnot_si256(next_loses, moves);
        const __m256i take_prev = _mm256_and_si256(moves, next_loses);

        auto pick = [&](__m256i p, __m256i c, __m256i nx) {
            return _mm256_blendv_epi8(_mm256_blendv_epi8(c, p, take_prev), nx, take_next);
        };
        const __m256i y = pick(Yp, Yc, Yn);
        _mm_storeu_si128(
            static_cast<__m128i*>(static_cast<void*>(yc + i)),
            _mm_packus_epi16(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)));
        _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(uc + i)), pick(Up, Uc, Un));
        _mm256_storeu_si256(static_cast<__m256i*>(static_cast<void*>(vc + i)), pick(Vp, Vc, Vn));
    }
    median_sse2(yp + i, yc + i, yn + i, up + i, uc + i, un + i, vp + i, vc + i, vn + i, n - i,
                bound);
}
