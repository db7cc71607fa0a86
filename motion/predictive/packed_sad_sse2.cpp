// SPDX-License-Identifier: GPL-2.0-or-later
// SSE2 bounded differences: one 16-sample row per PSADBW, the packed block
// read with aligned-free loads; a 16x16 sum stops after 8 rows at the bound.
// The fast search is built here too, so that they inline into it.
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

#include "motion/predictive/packed_sad.h"
#include "motion/predictive/fast_search.h"
#include "motion/sad_rows_sse2.h"

using namespace sad_rows;

namespace {
inline __m128i rows16(const std::uint8_t* packed, const std::uint8_t* ref, std::ptrdiff_t stride,
                      int first, int count) {
    __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
    for (int r = first; r < first + count; r += 2) {
        s0 = _mm_add_epi32(s0, _mm_sad_epu8(load16(packed + 16 * r), load16(ref + r * stride)));
        s1 = _mm_add_epi32(
            s1, _mm_sad_epu8(load16(packed + 16 * r + 16), load16(ref + (r + 1) * stride)));
    }
    return _mm_add_epi32(s0, s1);
}

// The differences of rows 8 to 15 cannot be negative, so a top half at or above bound settles that
// the whole sum is too. With bound 500 and a top half of 620 the result is 620, even where the
// whole sum is 1100; with a top half of 480 the bottom is added and the result is exact.
inline std::int32_t bounded_16(const std::uint8_t* packed, const std::uint8_t* ref,
                               std::ptrdiff_t stride, std::int32_t bound) {
    const __m128i top = rows16(packed, ref, stride, 0, 8);
    const std::int32_t half = total(top);
    if (half >= bound) return half;
    return half + total(rows16(packed, ref, stride, 8, 8));
}

// The first rows of eight candidates.
template <int Rows>
inline unsigned top_16x8(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                         std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    unsigned below = 0;
    // All eight entries of top are written, also for candidates left out of the mask. The
    // comparison is strict: with minimum 300, the sums 310, 299 and 300 for candidates 0 to 2 set
    // bit 1 but neither bit 0 nor bit 2.
    for (int i = 0; i < 8; ++i) {
        top[i] = total(rows16(packed, ref[i], stride, 0, Rows));
        below |= unsigned(top[i] < minimum) << i;
    }
    return below;
}

// Added to the top_16x8<4> sum of the same candidate, this gives its top_16x8<8> sum.
inline std::int32_t middle_16(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride) {
    return total(rows16(packed, ref, stride, 4, 4));
}

inline std::int32_t bottom_16(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride) {
    return total(rows16(packed, ref, stride, 8, 8));
}

inline std::int32_t bounded_8(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride, std::int32_t) {
    __m128i s = _mm_setzero_si128();
    for (int r = 0; r < 8; r += 2)
        s = _mm_add_epi32(s,
                          _mm_sad_epu8(load16(packed + 8 * r), load8x2(ref + r * stride, stride)));
    return total(s);
}

}  // namespace

std::int32_t packed_sad_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound) {
    return bounded_16(packed, ref, stride, bound);
}

std::int32_t packed_sad_8x8_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t bound) {
    return bounded_8(packed, ref, stride, bound);
}

unsigned packed_top4_16x16_x8_sse2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]) {
    return top_16x8<4>(packed, ref, stride, minimum, top);
}

unsigned packed_top8_16x16_x8_sse2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]) {
    return top_16x8<8>(packed, ref, stride, minimum, top);
}

std::int32_t packed_middle_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride) {
    return middle_16(packed, ref, stride);
}

std::int32_t packed_bottom_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride) {
    return bottom_16(packed, ref, stride);
}

// Sixteen outputs from 64 inputs: keep the low byte of every 32-bit lane
// and narrow twice (the values fit, so the saturating packs only narrow).
void subsample_by_4_sse2(const std::uint8_t* src, std::uint8_t* dst, int w, int h) {
    const int dw = w >> 2, dh = h >> 2;
    const __m128i low = _mm_set1_epi32(0xff);
    for (int i = 0; i < dh; ++i) {
        const std::uint8_t* row = src + std::size_t(4 * i) * std::size_t(w);
        std::uint8_t* out = dst + std::size_t(i) * std::size_t(dw);
        int k = 0;
        for (; k + 16 <= dw; k += 16) {
            const std::uint8_t* p = row + 4 * k;
            const __m128i a = _mm_and_si128(load16(p), low), b = _mm_and_si128(load16(p + 16), low);
            const __m128i c = _mm_and_si128(load16(p + 32), low),
                          d = _mm_and_si128(load16(p + 48), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
        }
        for (; k < dw; ++k) out[k] = row[4 * k];
    }
}

#include "motion/predictive/fast_search_tmpl.h"

// This set has no ring kernel of its own: the candidates' addresses are formed from step and
// passed to the eight-row kernel.
unsigned packed_ring8_16x16_sse2(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                                 std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    return fast::ring_by_address<top_16x8<8>>(step, packed, centre, stride, minimum, top);
}

namespace {
struct Sse2 {
    static constexpr auto sad16 = bounded_16;
    static constexpr auto sad8 = bounded_8;
    static constexpr auto top4x8 = top_16x8<4>;
    static constexpr auto top8x8 = top_16x8<8>;
    static constexpr auto middle16 = middle_16;
    static constexpr auto bottom16 = bottom_16;
    template <int S>
    static unsigned ring8(const std::uint8_t* packed, const std::uint8_t* centre,
                          std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
        return fast::ring_by_address<top_16x8<8>>(S, packed, centre, stride, minimum, top);
    }
    static constexpr auto subsample4 = subsample_by_4_sse2;
};
}  // namespace

void fast_search_sse2(const FastSearchJob& job) { fast::Search<Sse2>(job).run(); }
#endif
