// SPDX-License-Identifier: GPL-2.0-or-later
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "motion/exhaustive/search_simd_tmpl.h"
#include "motion/sad.h"

namespace exhaustive {
namespace {

struct Avx2 {
    using vec = __m256i;
    static constexpr int bytes = 32;

    // Dense errors of the 8x8 square at c against the reference squares at
    // r + dy * stride + dx, dy, dx in 0..63, in the layout of the shared
    // search. The eight shifted reference rows come from two loads and
    // in-lane byte alignment: fewer loads, none of them split more often.
    static constexpr bool own_dense = true;
    [[gnu::noinline]] static void square_table(const std::uint8_t* c, const std::uint8_t* r,
                                               std::ptrdiff_t stride, std::uint16_t* o) {
        for (int i = 0; i < 64; ++i, r += stride)
            for (int base = 0; base < 64; base += 32, o += 32) {
                const std::uint8_t* q = r + base;
                const std::uint8_t* cr = c;
                vec a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0,
                    a6 = a0, a7 = a0;
#pragma GCC unroll 1
                for (int k = 0; k < 8; ++k, q += stride, cr += stride) {
                    const vec cur = broadcast8(cr);
                    // lo: bytes base..base+31; hi: 16 on, so that alignr by a
                    // gives bytes base + a .. base + a + 31.
                    const vec lo = load(q), hi = load(q + 16);
                    a0 = add32(a0, sad(lo, cur));
                    a1 = add32(a1, sad(_mm256_alignr_epi8(hi, lo, 1), cur));
                    a2 = add32(a2, sad(_mm256_alignr_epi8(hi, lo, 2), cur));
                    a3 = add32(a3, sad(_mm256_alignr_epi8(hi, lo, 3), cur));
                    a4 = add32(a4, sad(_mm256_alignr_epi8(hi, lo, 4), cur));
                    a5 = add32(a5, sad(_mm256_alignr_epi8(hi, lo, 5), cur));
                    a6 = add32(a6, sad(_mm256_alignr_epi8(hi, lo, 6), cur));
                    a7 = add32(a7, sad(_mm256_alignr_epi8(hi, lo, 7), cur));
                }
                storew(o, pack4(a0, a1, a2, a3));
                storew(o + 16, pack4(a4, a5, a6, a7));
            }
    }

    // The smallest and largest of each cell of four rows of 8 columns: the
    // rows' minimum, then the minimum position instruction (of the
    // complement, for the largest).
    static void cell_ranges(const std::uint16_t* rows, int cells, std::uint16_t* low,
                            std::uint16_t* high) {
        const __m128i ones = _mm_set1_epi16(-1);
        for (int k = 0; k < cells; ++k) {
            const std::uint16_t* p = rows + 8 * k;
            __m128i r[4];
            for (int i = 0; i < 4; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * strip_cols));
            const __m128i lo = _mm_min_epu16(_mm_min_epu16(r[0], r[1]), _mm_min_epu16(r[2], r[3]));
            const __m128i hi = _mm_max_epu16(_mm_max_epu16(r[0], r[1]), _mm_max_epu16(r[2], r[3]));
            low[k] = std::uint16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(lo)));
            high[k] = std::uint16_t(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi, ones))));
        }
    }

    static vec load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
    }
    static vec broadcast8(const std::uint8_t* p) {
        long long v;
        __builtin_memcpy(&v, p, 8);
        return _mm256_set1_epi64x(v);
    }
    static vec zero() { return _mm256_setzero_si256(); }
    static vec sad(vec a, vec b) { return _mm256_sad_epu8(a, b); }
    static vec add32(vec a, vec b) { return _mm256_add_epi32(a, b); }
    // Four PSADBW results (each below 2^16) into the 16-bit elements of each lane.
    static vec pack4(vec a0, vec a1, vec a2, vec a3) {
        const vec lo = _mm256_or_si256(a0, _mm256_slli_epi64(a1, 16));
        const vec hi = _mm256_or_si256(a2, _mm256_slli_epi64(a3, 16));
        return _mm256_or_si256(lo, _mm256_slli_epi64(hi, 32));
    }
    static vec widen(const std::uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static vec loadw(const std::uint16_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
    }
    static void storew(std::uint16_t* p, vec v) {
        _mm256_storeu_si256(reinterpret_cast<vec*>(p), v);
    }
    static vec set16(int v) { return _mm256_set1_epi16(short(v)); }
    static vec add16(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec sub16(vec a, vec b) { return _mm256_sub_epi16(a, b); }
    static vec min16(vec a, vec b) { return _mm256_min_epu16(a, b); }
    // Window sums stay below 2^15, so the signed difference is exact.
    static vec absdiff16(vec a, vec b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
    static unsigned le16_mask(vec a, vec limit) {
        return unsigned(_mm256_movemask_epi8(
            _mm256_cmpeq_epi16(_mm256_subs_epu16(a, limit), _mm256_setzero_si256())));
    }
    static unsigned eq16_mask(vec a, vec b) {
        return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(a, b)));
    }
    static int hmin16(vec v) {
        const __m128i m = _mm_min_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return _mm_cvtsi128_si32(_mm_minpos_epu16(m)) & 0xffff;
    }
    static std::int32_t sad16(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t s) {
        return sad_16x16_avx2(a, b, s);
    }
    static std::int32_t sad8(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t s) {
        return sad_8x8_avx2(a, b, s);
    }
};

using S = simd::Search<Avx2>;

}  // namespace

Searches searches_avx2() { return Searches{S::block, S::quarter}; }

}  // namespace exhaustive
#endif
