// SSE2 bounded differences: one 16-sample row per PSADBW, the packed block
// read with aligned-free loads; a 16x16 sum stops after 8 rows at the bound.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "motion/predictive/packed_sad.h"

namespace {
inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load8x2(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}
inline std::int32_t total(__m128i v) {
    return _mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}
inline __m128i rows16(const std::uint8_t* packed, const std::uint8_t* ref, std::ptrdiff_t stride,
                      int first, int count) {
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    for (int r = first; r < first + count; r += 2) {
        s0 = _mm_add_epi32(s0, _mm_sad_epu8(load16(packed + 16 * r), load16(ref + r * stride)));
        s1 = _mm_add_epi32(s1, _mm_sad_epu8(load16(packed + 16 * r + 16),
                                            load16(ref + (r + 1) * stride)));
    }
    return _mm_add_epi32(s0, s1);
}
}  // namespace

std::int32_t packed_sad_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound) {
    const __m128i top = rows16(packed, ref, stride, 0, 8);
    const std::int32_t half = total(top);
    if (half >= bound) return half;
    return half + total(rows16(packed, ref, stride, 8, 8));
}

std::int32_t packed_sad_8x8_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t) {
    __m128i s = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2)
        s = _mm_add_epi32(s, _mm_sad_epu8(load16(packed + 8 * r), load8x2(ref + r * stride, stride)));
    return total(s);
}
#endif
