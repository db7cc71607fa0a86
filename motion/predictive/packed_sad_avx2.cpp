// SPDX-License-Identifier: GPL-2.0-or-later
// AVX2 bounded differences: two 16-sample rows, or four 8-sample rows, per
// VPSADBW; the packed block gives both rows of a register in one load. A
// 16x16 sum stops after 8 rows at the bound. The fast search is built here
// too, so that they inline into it.
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <type_traits>

#include "motion/predictive/packed_sad.h"
#include "motion/predictive/fast_search.h"
#include "motion/sad_rows_avx2.h"

using namespace sad_rows;

namespace {
// Calls f with std::integral_constant<int, B> .. <int, E - 1>, so that
// every index is a constant of the code it generates.
template <int B, int E, class F>
[[gnu::always_inline]] inline void for_each(F&& f) {
    if constexpr (B < E) {
        f(std::integral_constant<int, B>{});
        for_each<B + 1, E>(f);
    }
}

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

// Rows 0 .. Rows - 1 (4 or 8) of one candidate, as four 64-bit partial
// sums. The rows are at offsets held in registers, so each load addresses
// its row directly.
template <int Rows>
[[gnu::always_inline]] inline __m256i first_rows(const __m256i (&p)[4], const std::uint8_t* b,
                                                 const std::ptrdiff_t* off) {
    const auto pair = [&](int r) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(b + off[r])),
                                       load16(b + off[r + 1]), 1);
    };
    __m256i s = _mm256_add_epi64(_mm256_sad_epu8(p[0], pair(0)), _mm256_sad_epu8(p[1], pair(2)));
    if constexpr (Rows == 8)
        s = _mm256_add_epi64(
            s, _mm256_add_epi64(_mm256_sad_epu8(p[2], pair(4)), _mm256_sad_epu8(p[3], pair(6))));
    // Summed here (see ring_column).
    __asm__("" : "+x"(s));
    return s;
}

// Eight candidates' sums, each as four 64-bit partial sums, into top and
// the mask of those below minimum: the partials of two candidates
// interleave as 32-bit halves, then the four of each add up across lanes.
[[gnu::always_inline]] inline unsigned eight_totals(__m256i s0, __m256i s1, __m256i s2, __m256i s3,
                                                    __m256i s4, __m256i s5, __m256i s6, __m256i s7,
                                                    std::int32_t minimum, std::int32_t top[8]) {
    // pXY holds candidates X and Y in the even and odd dwords of every qword.
    const __m256i p01 = _mm256_or_si256(s0, _mm256_slli_epi64(s1, 32));
    const __m256i p23 = _mm256_or_si256(s2, _mm256_slli_epi64(s3, 32));
    const __m256i p45 = _mm256_or_si256(s4, _mm256_slli_epi64(s5, 32));
    const __m256i p67 = _mm256_or_si256(s6, _mm256_slli_epi64(s7, 32));
    const __m256i q01 = _mm256_add_epi32(_mm256_unpacklo_epi64(p01, p23),
                                         _mm256_unpackhi_epi64(p01, p23));
    const __m256i q23 = _mm256_add_epi32(_mm256_unpacklo_epi64(p45, p67),
                                         _mm256_unpackhi_epi64(p45, p67));
    const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(q01, q23, 0x20),
                                          _mm256_permute2x128_si256(q01, q23, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(top), sums);
    const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(minimum), sums);
    return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(below)));
}

// The first rows of eight candidates.
template <int Rows>
inline unsigned top_16x8(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                         std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    // The packed rows, each pair in a register (an array filled by a loop
    // would be copied through memory).
    __m256i p[4] = {load32(packed), load32(packed + 32), _mm256_setzero_si256(),
                    _mm256_setzero_si256()};
    if constexpr (Rows == 8) {
        p[2] = load32(packed + 64);
        p[3] = load32(packed + 96);
    }
    std::ptrdiff_t off[Rows];
    for (int r = 0; r < Rows; ++r) off[r] = r * stride;
    const __m256i s0 = first_rows<Rows>(p, ref[0], off), s1 = first_rows<Rows>(p, ref[1], off);
    const __m256i s2 = first_rows<Rows>(p, ref[2], off), s3 = first_rows<Rows>(p, ref[3], off);
    const __m256i s4 = first_rows<Rows>(p, ref[4], off), s5 = first_rows<Rows>(p, ref[5], off);
    const __m256i s6 = first_rows<Rows>(p, ref[6], off), s7 = first_rows<Rows>(p, ref[7], off);
    return eight_totals(s0, s1, s2, s3, s4, s5, s6, s7, minimum, top);
}

// The first eight rows of the eight candidates step S (1, 2 or 4) around
// centre, in ring order (ring_steps): as top_16x8<8> on their blocks, with
// fewer loads. The candidates of one column (the same horizontal step) read
// overlapping rows, so each pair of rows is loaded once and differenced
// against every candidate whose first rows it holds.
template <int H, int S>
[[gnu::always_inline]] inline void ring_column(const __m256i (&p)[4], const std::uint8_t* centre,
                                               std::ptrdiff_t stride, __m256i (&acc)[8]) {
    // Ring order of (H, v) by v + 1; the centre is not a candidate.
    constexpr int slot[3][3] = {{0, 3, 5}, {1, -1, 6}, {2, 4, 7}};
    const std::uint8_t* top = centre - S * stride + H * S;  // row -S of the column
    // Pair t covers rows t and t + 1 counted from row -S; candidate v takes
    // the pairs t = (v + 1) * S + 2k, against rows 2k and 2k + 1 (k = 0..3).
    constexpr int pairs = 2 * S + 7;
    // With an odd step the side columns start pairs on every row: each row
    // is then loaded once, into both lanes, and neighbours blend into pairs.
    constexpr bool blended = S % 2 == 1 && H != 0;
    __m256i row = _mm256_setzero_si256();
    if constexpr (blended) row = _mm256_broadcastsi128_si256(load16(top));
    for_each<0, pairs>([&](auto tc) __attribute__((always_inline)) {
        constexpr int t = decltype(tc)::value;
        __m256i pair;
        if constexpr (blended) {
            const __m256i next = _mm256_broadcastsi128_si256(load16(top + (t + 1) * stride));
            pair = _mm256_blend_epi32(row, next, 0xf0);
            row = next;
        } else if constexpr (t % 2 == 0) {
            pair = rows16x2(top + t * stride, stride);
        } else {
            return;  // no candidate of this column starts a pair here
        }
        for_each<0, 3>([&](auto vc) __attribute__((always_inline)) {
            constexpr int u = decltype(vc)::value;  // v + 1
            constexpr int i = slot[H + 1][u];
            constexpr int d = t - u * S;
            if constexpr (i >= 0 && d >= 0 && d < 8 && d % 2 == 0) {
                const __m256i sad = _mm256_sad_epu8(p[d / 2], pair);
                acc[i] = d == 0 ? sad : _mm256_add_epi64(acc[i], sad);
                // Summed here, not all at the end: deferring the sums (as
                // GCC likes to) would keep every difference live at once.
                __asm__("" : "+x"(acc[i]));
            }
        });
    });
}

template <int S>
inline unsigned ring_top8(const std::uint8_t* packed, const std::uint8_t* centre,
                          std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    const __m256i p[4] = {load32(packed), load32(packed + 32), load32(packed + 64),
                          load32(packed + 96)};
    __m256i acc[8];
    ring_column<-1, S>(p, centre, stride, acc);
    ring_column<0, S>(p, centre, stride, acc);
    ring_column<1, S>(p, centre, stride, acc);
    return eight_totals(acc[0], acc[1], acc[2], acc[3], acc[4], acc[5], acc[6], acc[7], minimum,
                        top);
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

#include "motion/predictive/fast_search_tmpl.h"

namespace {
// Any step: the kernel for 1, 2 and 4, the blocks' addresses otherwise.
[[gnu::always_inline]] inline unsigned ring_8(int step, const std::uint8_t* packed,
                                              const std::uint8_t* centre, std::ptrdiff_t stride,
                                              std::int32_t minimum, std::int32_t top[8]) {
    switch (step) {
    case 1: return ring_top8<1>(packed, centre, stride, minimum, top);
    case 2: return ring_top8<2>(packed, centre, stride, minimum, top);
    case 4: return ring_top8<4>(packed, centre, stride, minimum, top);
    }
    return fast::ring_by_address<top_16x8<8>>(step, packed, centre, stride, minimum, top);
}

}  // namespace

unsigned packed_ring8_16x16_avx2(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                                 std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    return ring_8(step, packed, centre, stride, minimum, top);
}

namespace {
struct Avx2 {
    static constexpr auto sad16 = bounded_16;
    static constexpr auto sad8 = bounded_8;
    static constexpr auto top4x8 = top_16x8<4>;
    static constexpr auto top8x8 = top_16x8<8>;
    static constexpr auto middle16 = middle_16;
    static constexpr auto bottom16 = bottom_16;
    template <int S>
    static unsigned ring8(const std::uint8_t* packed, const std::uint8_t* centre,
                          std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
        return ring_8(S, packed, centre, stride, minimum, top);
    }
    // Bound by memory, not arithmetic: the SSE2 subsampling serves.
    static constexpr auto subsample4 = subsample_by_4_sse2;
    // Two rows per store.
    static void pack16(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst) {
        for (int r = 0; r < 16; r += 2, src += 2 * stride)
            _mm256_store_si256(reinterpret_cast<__m256i*>(dst + 16 * r), rows16x2(src, stride));
    }
};
}  // namespace

void fast_search_avx2(const FastSearchJob& job) { fast::Search<Avx2>(job).run(); }
#endif
