// SPDX-License-Identifier: GPL-2.0-or-later
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "motion/exhaustive/search_simd_tmpl.h"
#include "motion/sad.h"

namespace exhaustive {
namespace {

struct Sse2 {
    using vec = __m128i;
    static constexpr int bytes = 16;
    static constexpr bool own_dense = false;
    static void square_table(const std::uint8_t*, const std::uint8_t*, std::ptrdiff_t,
                             std::uint16_t*) {}

    // The smallest and largest of each cell of four rows of 8 columns: the
    // rows' extremes, then halving the register three times.
    static void cell_ranges(const std::uint16_t* rows, int cells, std::uint16_t* low,
                            std::uint16_t* high) {
        for (int k = 0; k < cells; ++k) {
            const std::uint16_t* p = rows + 8 * k;
            vec lo = loadw(p), hi = lo;
            for (int i = 1; i < 4; ++i) {
                const vec r = loadw(p + i * strip_cols);
                lo = min16(lo, r);
                hi = max16(hi, r);
            }
            lo = min16(lo, _mm_srli_si128(lo, 8));
            hi = max16(hi, _mm_srli_si128(hi, 8));
            lo = min16(lo, _mm_srli_si128(lo, 4));
            hi = max16(hi, _mm_srli_si128(hi, 4));
            lo = min16(lo, _mm_srli_si128(lo, 2));
            hi = max16(hi, _mm_srli_si128(hi, 2));
            low[k] = std::uint16_t(_mm_extract_epi16(lo, 0));
            high[k] = std::uint16_t(_mm_extract_epi16(hi, 0));
        }
    }

    static vec load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const vec*>(p));
    }
    static vec broadcast8(const std::uint8_t* p) {
        const vec v = _mm_loadl_epi64(reinterpret_cast<const vec*>(p));
        return _mm_unpacklo_epi64(v, v);
    }
    static vec zero() { return _mm_setzero_si128(); }
    static vec sad(vec a, vec b) { return _mm_sad_epu8(a, b); }
    static vec add32(vec a, vec b) { return _mm_add_epi32(a, b); }
    static vec pack4(vec a0, vec a1, vec a2, vec a3) {
        const vec lo = _mm_or_si128(a0, _mm_slli_epi64(a1, 16));
        const vec hi = _mm_or_si128(a2, _mm_slli_epi64(a3, 16));
        return _mm_or_si128(lo, _mm_slli_epi64(hi, 32));
    }
    static vec widen(const std::uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const vec*>(p)),
                                 _mm_setzero_si128());
    }
    static vec loadw(const std::uint16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const vec*>(p));
    }
    static void storew(std::uint16_t* p, vec v) { _mm_storeu_si128(reinterpret_cast<vec*>(p), v); }
    static vec set16(int v) { return _mm_set1_epi16(short(v)); }
    static vec add16(vec a, vec b) { return _mm_add_epi16(a, b); }
    static vec sub16(vec a, vec b) { return _mm_sub_epi16(a, b); }
    // SSE2 has no unsigned 16-bit minimum: a - (a - b, saturated at 0).
    static vec min16(vec a, vec b) { return _mm_subs_epu16(a, _mm_subs_epu16(a, b)); }
    static vec max16(vec a, vec b) { return _mm_adds_epu16(b, _mm_subs_epu16(a, b)); }
    static vec absdiff16(vec a, vec b) {
        return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a));
    }
    static unsigned le16_mask(vec a, vec limit) {
        return unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(a, limit), _mm_setzero_si128())));
    }
    static unsigned eq16_mask(vec a, vec b) {
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)));
    }
    static int hmin16(vec v) {
        alignas(16) std::uint16_t w[8];
        _mm_store_si128(reinterpret_cast<vec*>(w), v);
        int m = w[0];
        for (int i = 1; i < 8; ++i) m = w[i] < m ? w[i] : m;
        return m;
    }
    static std::int32_t sad16(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t s) {
        return sad_16x16_sse2(a, b, s);
    }
    static std::int32_t sad8(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t s) {
        return sad_8x8_sse2(a, b, s);
    }
};

using S = simd::Search<Sse2>;

}  // namespace

Searches searches_sse2() { return Searches{S::block, S::quarter}; }

}  // namespace exhaustive
#endif
