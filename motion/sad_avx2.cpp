// AVX2 kernels: two 16-sample rows, or four 8-sample rows, per VPSADBW.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "motion/kernels.h"

namespace {
inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m256i rows16x2(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(p)), load16(p + stride), 1);
}
inline __m128i rows8x2(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}
inline __m256i rows8x4(const std::uint8_t* p, std::ptrdiff_t stride) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(rows8x2(p, stride)),
                                   rows8x2(p + 2 * stride, stride), 1);
}
inline std::int32_t total(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}
}  // namespace

std::int32_t sad_16x16_avx2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
    for (int r = 0; r < 16; r += 4, a += 4 * stride, b += 4 * stride) {
        s0 = _mm256_add_epi32(s0, _mm256_sad_epu8(rows16x2(a, stride), rows16x2(b, stride)));
        s1 = _mm256_add_epi32(s1, _mm256_sad_epu8(rows16x2(a + 2 * stride, stride),
                                                  rows16x2(b + 2 * stride, stride)));
    }
    return total(_mm256_add_epi32(s0, s1));
}

std::int32_t sad_8x8_avx2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    const __m256i s0 = _mm256_sad_epu8(rows8x4(a, stride), rows8x4(b, stride));
    const __m256i s1 = _mm256_sad_epu8(rows8x4(a + 4 * stride, stride), rows8x4(b + 4 * stride, stride));
    return total(_mm256_add_epi32(s0, s1));
}
#endif
