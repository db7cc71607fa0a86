// SPDX-License-Identifier: GPL-2.0-or-later
// The SSE2 rows (host/io/yuv_sse2.cpp) eight pixels at a time. The packs
// work within each 128-bit half, so the results are put back in order.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "host/io/yuv_kernels.h"

namespace host {
namespace {

struct Eight {
    __m256i y, u, v;  // eight pixels' values, in 32-bit lanes
};

inline __m256i pairs(short lo, short hi) {
    return _mm256_setr_epi16(lo, hi, lo, hi, lo, hi, lo, hi, lo, hi, lo, hi, lo, hi, lo, hi);
}

inline Eight convert(const std::uint32_t* p) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i br = _mm256_and_si256(px, _mm256_set1_epi16(0x00ff));
    const __m256i gx = _mm256_srli_epi16(px, 8);
    const __m256i y = _mm256_add_epi32(_mm256_madd_epi16(br, pairs(25, 66)),
                                       _mm256_madd_epi16(gx, pairs(129, 0)));
    const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(br, pairs(112, -38)),
                                       _mm256_madd_epi16(gx, pairs(-74, 0)));
    const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(br, pairs(-18, 112)),
                                       _mm256_madd_epi16(gx, pairs(-94, 0)));
    return Eight{_mm256_srli_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(4224)), 8),
                 _mm256_srli_epi32(_mm256_add_epi32(u, _mm256_set1_epi32(32896)), 8),
                 _mm256_srli_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32896)), 8)};
}

// Thirty-two values in 32-bit lanes to bytes: the packs leave the 4-byte
// groups in the order 0 2 4 6 1 3 5 7 of the pixels' groups of four.
inline __m256i bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

inline void store(std::uint8_t* to, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

void full_rows(const std::uint32_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* u,
               std::uint8_t* v) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const Eight a = convert(rgb + i), b = convert(rgb + i + 8), c = convert(rgb + i + 16),
                    d = convert(rgb + i + 24);
        store(y + i, bytes(a.y, b.y, c.y, d.y));
        store(u + i, bytes(a.u, b.u, c.u, d.u));
        store(v + i, bytes(a.v, b.v, c.v, d.v));
    }
    full_rows_scalar(rgb + i, n - i, y + i, u + i, v + i);
}

// Sixteen blocks' rounded means from the vertical sums of 32 pixels. After
// the multiply-adds the halves hold blocks 0 1 4 5 8 9 12 13 and 2 3 6 7
// 10 11 14 15, which interleaving their 16-bit pairs puts in order.
inline __m128i block_means(__m256i s0, __m256i s1, __m256i s2, __m256i s3) {
    const __m256i one = _mm256_set1_epi16(1), two = _mm256_set1_epi32(2);
    const __m256i q0 = _mm256_madd_epi16(_mm256_packs_epi32(s0, s1), one);
    const __m256i q1 = _mm256_madd_epi16(_mm256_packs_epi32(s2, s3), one);
    const __m256i m = _mm256_packs_epi32(_mm256_srli_epi32(_mm256_add_epi32(q0, two), 2),
                                         _mm256_srli_epi32(_mm256_add_epi32(q1, two), 2));
    const __m256i b = _mm256_packus_epi16(m, m);
    return _mm_unpacklo_epi16(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
}

void halved_rows(const std::uint32_t* top, const std::uint32_t* bottom, std::size_t n,
                 std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* u, std::uint8_t* v) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const std::uint32_t* t = top + 2 * i;
        const std::uint32_t* b = bottom + 2 * i;
        const Eight t0 = convert(t), t1 = convert(t + 8), t2 = convert(t + 16),
                    t3 = convert(t + 24);
        const Eight b0 = convert(b), b1 = convert(b + 8), b2 = convert(b + 16),
                    b3 = convert(b + 24);
        store(y_top + 2 * i, bytes(t0.y, t1.y, t2.y, t3.y));
        store(y_bottom + 2 * i, bytes(b0.y, b1.y, b2.y, b3.y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i),
                         block_means(_mm256_add_epi32(t0.u, b0.u), _mm256_add_epi32(t1.u, b1.u),
                                     _mm256_add_epi32(t2.u, b2.u), _mm256_add_epi32(t3.u, b3.u)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i),
                         block_means(_mm256_add_epi32(t0.v, b0.v), _mm256_add_epi32(t1.v, b1.v),
                                     _mm256_add_epi32(t2.v, b2.v), _mm256_add_epi32(t3.v, b3.v)));
    }
    halved_rows_scalar(top + 2 * i, bottom + 2 * i, n - i, y_top + 2 * i, y_bottom + 2 * i, u + i,
                       v + i);
}

}  // namespace

// Back to RGB the SSE2 rows serve this level too.
const YuvRows yuv_rows_avx2{full_rows, halved_rows, to_rgb_sse2, to_rgb_halved_sse2};

}  // namespace host
#endif
