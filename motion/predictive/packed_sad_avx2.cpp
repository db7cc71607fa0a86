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

// Eight candidates' first rows, summed into one register of eight
// totals: the 64-bit partial sums of two candidates interleave as 32-bit
// halves, then the four partials of each add up across the lanes.
// Rows 0 .. Rows - 1 (4 or 8) of one candidate, as four 64-bit partial
// sums. The rows are at offsets held in registers, so each load addresses
// its row directly.
template <int Rows>
inline __m256i first_rows(const __m256i* p, const std::uint8_t* b, const std::ptrdiff_t* off) {
    const auto pair = [&](int r) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(b + off[r])),
                                       load16(b + off[r + 1]), 1);
    };
    __m256i s = _mm256_add_epi64(_mm256_sad_epu8(p[0], pair(0)), _mm256_sad_epu8(p[1], pair(2)));
    if constexpr (Rows == 8)
        s = _mm256_add_epi64(s, _mm256_add_epi64(_mm256_sad_epu8(p[2], pair(4)),
                                                 _mm256_sad_epu8(p[3], pair(6))));
    return s;
}

template <int Rows>
inline unsigned top_16x8(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                         std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    __m256i p[Rows / 2];
    for (int k = 0; k < Rows / 2; ++k) p[k] = load32(packed + 32 * k);
    std::ptrdiff_t off[Rows];
    for (int r = 0; r < Rows; ++r) off[r] = r * stride;
    __m256i pair[4];
    for (int i = 0; i < 4; ++i) {
        const __m256i sa = first_rows<Rows>(p, ref[2 * i], off);
        const __m256i sb = first_rows<Rows>(p, ref[2 * i + 1], off);
        pair[i] = _mm256_or_si256(sa, _mm256_slli_epi64(sb, 32));
    }
    // pair[i] holds candidates 2i, 2i+1 in the even and odd dwords of every qword.
    const __m256i q01 = _mm256_add_epi32(_mm256_unpacklo_epi64(pair[0], pair[1]),
                                         _mm256_unpackhi_epi64(pair[0], pair[1]));
    const __m256i q23 = _mm256_add_epi32(_mm256_unpacklo_epi64(pair[2], pair[3]),
                                         _mm256_unpackhi_epi64(pair[2], pair[3]));
    const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(q01, q23, 0x20),
                                          _mm256_permute2x128_si256(q01, q23, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(top), sums);
    const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(minimum), sums);
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(below)));
}

inline std::int32_t middle_16(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride) {
    return total(
        _mm256_add_epi32(_mm256_sad_epu8(load32(packed + 64), rows16x2(ref + 4 * stride, stride)),
                         _mm256_sad_epu8(load32(packed + 96), rows16x2(ref + 6 * stride, stride))));
}

inline std::int32_t bottom_16(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride) {
    return total(eight_rows(packed, ref, stride, 8));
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

unsigned packed_top4_16x16_x8_avx2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]) {
    return top_16x8<4>(packed, ref, stride, minimum, top);
}

unsigned packed_top8_16x16_x8_avx2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]) {
    return top_16x8<8>(packed, ref, stride, minimum, top);
}

std::int32_t packed_middle_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride) {
    return middle_16(packed, ref, stride);
}

std::int32_t packed_bottom_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride) {
    return bottom_16(packed, ref, stride);
}

#include "motion/predictive/fast_search_impl.h"

// Bound by memory, not arithmetic: the SSE2 subsampling serves.
using Avx2Kernels =
    fast::KernelSet<bounded_16, bounded_8, top_16x8<4>, top_16x8<8>, middle_16, bottom_16,
                    subsample_by_4_sse2>;

void fast_search_avx2(const FastSearchJob& job) { fast::Search<Avx2Kernels>(job).run(); }
#endif
