// SPDX-License-Identifier: GPL-2.0-or-later
// Half-sample kernels, 16 samples (8-bit) or 8 samples (16-bit) at a time.
// 8-bit: the four-tap sum lies in -510..2550 and fits 16-bit lanes; packing
// with unsigned saturation is the clamp. 16-bit: the sums need 32-bit lanes.
#include <emmintrin.h>

#include "video/half_planes.h"

namespace {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void put(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

inline __m128i times5(__m128i x) { return _mm_add_epi16(_mm_slli_epi16(x, 2), x); }

void average8(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n) {
    const __m128i one = _mm_set1_epi8(1);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load(a + i), y = load(b + i);
        // The rounding-up average less the dropped half gives (x + y) >> 1.
        put(out + i, _mm_sub_epi8(_mm_avg_epu8(x, y), _mm_and_si128(_mm_xor_si128(x, y), one)));
    }
    half_kernels8_c().average(out + i, a + i, b + i, n - i);
}

inline __m128i tap16(__m128i m, __m128i a, __m128i b, __m128i p) {
    return _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(times5(_mm_add_epi16(a, b)), m), p), 3);
}

void four_tap8(std::uint8_t* out, const std::uint8_t* m, const std::uint8_t* a,
               const std::uint8_t* b, const std::uint8_t* p, int n) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i M = load(m + i), A = load(a + i), B = load(b + i), P = load(p + i);
        const __m128i lo = tap16(_mm_unpacklo_epi8(M, zero), _mm_unpacklo_epi8(A, zero),
                                 _mm_unpacklo_epi8(B, zero), _mm_unpacklo_epi8(P, zero));
        const __m128i hi = tap16(_mm_unpackhi_epi8(M, zero), _mm_unpackhi_epi8(A, zero),
                                 _mm_unpackhi_epi8(B, zero), _mm_unpackhi_epi8(P, zero));
        put(out + i, _mm_packus_epi16(lo, hi));
    }
    half_kernels8_c().four_tap(out + i, m + i, a + i, b + i, p + i, n - i);
}

void average16(std::int16_t* out, const std::int16_t* a, const std::int16_t* b, int n) {
    const __m128i one = _mm_set1_epi16(1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x = load(a + i), y = load(b + i);
        // floor((x + y) / 2) without leaving 16 bits: both halves, plus the
        // carry when both are odd. Always within the 16-bit range.
        const __m128i halves = _mm_add_epi16(_mm_srai_epi16(x, 1), _mm_srai_epi16(y, 1));
        put(out + i, _mm_add_epi16(halves, _mm_and_si128(_mm_and_si128(x, y), one)));
    }
    half_kernels16_c().average(out + i, a + i, b + i, n - i);
}

// 16-bit four-tap: the even and the odd samples of each input are paired
// with the matching samples of its partner in 32-bit lanes, so one multiply-
// add gives 5 (a + b) and another -(m + p), exactly in 32 bits. The low 16
// bits of the shifted even and odd results are then put back in place.
inline __m128i pair_even(__m128i x, __m128i y, __m128i low) {
    return _mm_or_si128(_mm_and_si128(x, low), _mm_slli_epi32(y, 16));
}
inline __m128i pair_odd(__m128i x, __m128i y, __m128i low) {
    return _mm_or_si128(_mm_srli_epi32(x, 16), _mm_andnot_si128(low, y));
}

void four_tap16(std::int16_t* out, const std::int16_t* m, const std::int16_t* a,
                const std::int16_t* b, const std::int16_t* p, int n) {
    const __m128i low = _mm_set1_epi32(0xffff);
    const __m128i five = _mm_set1_epi16(5), minus = _mm_set1_epi16(-1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i M = load(m + i), A = load(a + i), B = load(b + i), P = load(p + i);
        const __m128i even = _mm_add_epi32(_mm_madd_epi16(pair_even(A, B, low), five),
                                           _mm_madd_epi16(pair_even(M, P, low), minus));
        const __m128i odd = _mm_add_epi32(_mm_madd_epi16(pair_odd(A, B, low), five),
                                          _mm_madd_epi16(pair_odd(M, P, low), minus));
        put(out + i, _mm_or_si128(_mm_and_si128(_mm_srai_epi32(even, 3), low),
                                  _mm_slli_epi32(_mm_srai_epi32(odd, 3), 16)));
    }
    half_kernels16_c().four_tap(out + i, m + i, a + i, b + i, p + i, n - i);
}

}  // namespace

HalfKernels<std::uint8_t> half_kernels8_sse2() { return {average8, four_tap8}; }
HalfKernels<std::int16_t> half_kernels16_sse2() { return {average16, four_tap16}; }
