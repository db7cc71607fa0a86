// AVX2 bounded differences: two 16-sample rows, or four 8-sample rows, per
// VPSADBW; the packed block gives both rows of a register in one load. A
// 16x16 sum stops after 8 rows at the bound. The fast search is built here
// too, so that they inline into it.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "motion/predictive/packed_sad.h"
#include "motion/predictive/fast_search.h"
#include "motion/sad_rows_avx2.h"

using namespace sad_rows;

namespace {
// Rows first .. first + 7 of a 16x16 block.
inline __m256i eight_rows(const std::uint8_t* packed, const std::uint8_t* ref,
                          std::ptrdiff_t stride, int first) {
    const std::uint8_t* p = packed + 16 * first;
    const std::uint8_t* b = ref + first * stride;
    __m256i s0 = _mm256_sad_epu8(load32(p), rows16x2(b, stride));
    __m256i s1 = _mm256_sad_epu8(load32(p + 32), rows16x2(b + 2 * stride, stride));
    s0 = _mm256_add_epi32(s0, _mm256_sad_epu8(load32(p + 64), rows16x2(b + 4 * stride, stride)));
    s1 = _mm256_add_epi32(s1, _mm256_sad_epu8(load32(p + 96), rows16x2(b + 6 * stride, stride)));
    return _mm256_add_epi32(s0, s1);
}

inline std::int32_t bounded_16(const std::uint8_t* packed, const std::uint8_t* ref,
                               std::ptrdiff_t stride, std::int32_t bound) {
    const std::int32_t half = total(eight_rows(packed, ref, stride, 0));
    if (half >= bound) return half;
    return half + total(eight_rows(packed, ref, stride, 8));
}

inline std::int32_t bounded_8(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride, std::int32_t) {
    const __m256i s0 = _mm256_sad_epu8(load32(packed), rows8x4(ref, stride));
    const __m256i s1 = _mm256_sad_epu8(load32(packed + 32), rows8x4(ref + 4 * stride, stride));
    return total(_mm256_add_epi32(s0, s1));
}

}  // namespace

std::int32_t packed_sad_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound) {
    return bounded_16(packed, ref, stride, bound);
}

std::int32_t packed_sad_8x8_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t bound) {
    return bounded_8(packed, ref, stride, bound);
}

#include "motion/predictive/fast_search_impl.h"

// Bound by memory, not arithmetic: the SSE2 subsampling serves.
using Avx2Kernels = fast::KernelSet<bounded_16, bounded_8, subsample_by_4_sse2>;

void fast_search_avx2(const FastSearchJob& job) { fast::Search<Avx2Kernels>(job).run(); }
#endif
