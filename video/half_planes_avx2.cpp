// SPDX-License-Identifier: GPL-2.0-or-later
// Half-sample kernels, 32 samples (8-bit) or 16 samples (16-bit) at a time.
// 8-bit: the four-tap sum lies in -510..2550 and fits 16-bit lanes; packing
// with unsigned saturation is the clamp; the in-lane pack undoes the in-lane
// unpacks, so no lane crossing is needed. 16-bit: the sums need 32-bit lanes.
#include <immintrin.h>

#include "video/half_planes.h"

namespace {

inline __m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void put(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

void average8(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n) {
    const __m256i one = _mm256_set1_epi8(1);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load(a + i), y = load(b + i);
        put(out + i,
            _mm256_sub_epi8(_mm256_avg_epu8(x, y), _mm256_and_si256(_mm256_xor_si256(x, y), one)));
    }
    half_kernels8_sse2().average(out + i, a + i, b + i, n - i);
}

inline __m256i tap16(__m256i m, __m256i a, __m256i b, __m256i p) {
    const __m256i s = _mm256_add_epi16(a, b);
    const __m256i five = _mm256_add_epi16(_mm256_slli_epi16(s, 2), s);
    return _mm256_srai_epi16(_mm256_sub_epi16(_mm256_sub_epi16(five, m), p), 3);
}

void four_tap8(std::uint8_t* out, const std::uint8_t* m, const std::uint8_t* a,
               const std::uint8_t* b, const std::uint8_t* p, int n) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i M = load(m + i), A = load(a + i), B = load(b + i), P = load(p + i);
        const __m256i lo = tap16(_mm256_unpacklo_epi8(M, zero), _mm256_unpacklo_epi8(A, zero),
                                 _mm256_unpacklo_epi8(B, zero), _mm256_unpacklo_epi8(P, zero));
        const __m256i hi = tap16(_mm256_unpackhi_epi8(M, zero), _mm256_unpackhi_epi8(A, zero),
                                 _mm256_unpackhi_epi8(B, zero), _mm256_unpackhi_epi8(P, zero));
        put(out + i, _mm256_packus_epi16(lo, hi));
    }
    half_kernels8_sse2().four_tap(out + i, m + i, a + i, b + i, p + i, n - i);
}

void average16(std::int16_t* out, const std::int16_t* a, const std::int16_t* b, int n) {
    const __m256i one = _mm256_set1_epi16(1);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = load(a + i), y = load(b + i);
        const __m256i halves = _mm256_add_epi16(_mm256_srai_epi16(x, 1), _mm256_srai_epi16(y, 1));
        put(out + i, _mm256_add_epi16(halves, _mm256_and_si256(_mm256_and_si256(x, y), one)));
    }
    half_kernels16_sse2().average(out + i, a + i, b + i, n - i);
}

// 16-bit four-tap: the even and the odd samples of each input are paired
// with the matching samples of its partner in 32-bit lanes, so one multiply-
// add gives 5 (a + b) and another -(m + p), exactly in 32 bits. The low 16
// bits of the shifted even and odd results are then blended back in place.
inline __m256i pair_even(__m256i x, __m256i y) {
    return _mm256_blend_epi16(x, _mm256_slli_epi32(y, 16), 0xaa);
}
inline __m256i pair_odd(__m256i x, __m256i y) {
    return _mm256_blend_epi16(_mm256_srli_epi32(x, 16), y, 0xaa);
}

void four_tap16(std::int16_t* out, const std::int16_t* m, const std::int16_t* a,
                const std::int16_t* b, const std::int16_t* p, int n) {
    const __m256i five = _mm256_set1_epi16(5), minus = _mm256_set1_epi16(-1);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i M = load(m + i), A = load(a + i), B = load(b + i), P = load(p + i);
        const __m256i even = _mm256_add_epi32(_mm256_madd_epi16(pair_even(A, B), five),
                                              _mm256_madd_epi16(pair_even(M, P), minus));
        const __m256i odd = _mm256_add_epi32(_mm256_madd_epi16(pair_odd(A, B), five),
                                             _mm256_madd_epi16(pair_odd(M, P), minus));
        put(out + i, _mm256_blend_epi16(_mm256_srai_epi32(even, 3),
                                        _mm256_slli_epi32(_mm256_srai_epi32(odd, 3), 16), 0xaa));
    }
    half_kernels16_sse2().four_tap(out + i, m + i, a + i, b + i, p + i, n - i);
}

}  // namespace

HalfKernels<std::uint8_t> half_kernels8_avx2() { return {average8, four_tap8}; }
HalfKernels<std::int16_t> half_kernels16_avx2() { return {average16, four_tap16}; }
