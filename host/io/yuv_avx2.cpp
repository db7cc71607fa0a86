// SPDX-License-Identifier: GPL-2.0-or-later
// The SSE2 rows (host/io/yuv_sse2.cpp) eight pixels at a time. The packs
// work within each 128-bit half, so the results are put back in order.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "host/io/yuv_kernels.h"
#include "host/io/yuv_rows_tmpl.h"

namespace host {
namespace {

inline __m256i pairs(short lo, short hi) {
    return _mm256_setr_epi16(lo, hi, lo, hi, lo, hi, lo, hi, lo, hi, lo, hi, lo, hi, lo, hi);
}

struct Avx2 {
    static constexpr std::size_t pixels = 8;
    struct group {
        __m256i y, u, v;  // eight pixels' values, in 32-bit lanes
    };

    static group convert(const std::uint32_t* p) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i br = _mm256_and_si256(px, _mm256_set1_epi16(0x00ff));
        const __m256i gx = _mm256_srli_epi16(px, 8);
        const __m256i y = _mm256_add_epi32(_mm256_madd_epi16(br, pairs(25, 66)),
                                           _mm256_madd_epi16(gx, pairs(129, 0)));
        const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(br, pairs(112, -38)),
                                           _mm256_madd_epi16(gx, pairs(-74, 0)));
        const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(br, pairs(-18, 112)),
                                           _mm256_madd_epi16(gx, pairs(-94, 0)));
        return group{_mm256_srli_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(4224)), 8),
                     _mm256_srli_epi32(_mm256_add_epi32(u, _mm256_set1_epi32(32896)), 8),
                     _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32896)), 8)};
    }

    // Thirty-two values in 32-bit lanes to bytes: the packs leave the 4-byte
    // groups in the order 0 2 4 6 1 3 5 7 of the pixels' groups of four.
    static __m256i bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b),
                                                   _mm256_packs_epi32(c, d));
        return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    }

    static void store(std::uint8_t* to, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    }

    static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }

    // Sixteen blocks' rounded means from the vertical sums of 32 pixels. After
    // the multiply-adds the halves hold blocks 0 1 4 5 8 9 12 13 and 2 3 6 7
    // 10 11 14 15, which interleaving their 16-bit pairs puts in order.
    static __m128i block_means(__m256i s0, __m256i s1, __m256i s2, __m256i s3) {
        const __m256i one = _mm256_set1_epi16(1), two = _mm256_set1_epi32(2);
        const __m256i q0 = _mm256_madd_epi16(_mm256_packs_epi32(s0, s1), one);
        const __m256i q1 = _mm256_madd_epi16(_mm256_packs_epi32(s2, s3), one);
        const __m256i m = _mm256_packs_epi32(_mm256_srli_epi32(_mm256_add_epi32(q0, two), 2),
                                             _mm256_srli_epi32(_mm256_add_epi32(q1, two), 2));
        const __m256i b = _mm256_packus_epi16(m, m);
        return _mm_unpacklo_epi16(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
    }

    static void store_means(std::uint8_t* to, __m128i m) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), m);
    }
};

}  // namespace

// Back to RGB the SSE2 rows serve this level too.
const YuvRows yuv_rows_avx2{full_rows<Avx2>, halved_rows<Avx2>, to_rgb_sse2, to_rgb_halved_sse2};

}  // namespace host
#endif
