// SPDX-License-Identifier: GPL-2.0-or-later
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "host/io/yuv_kernels.h"
#include "host/io/yuv_rows_tmpl.h"

namespace host {
namespace {

struct Sse2 {
    static constexpr std::size_t pixels = 4;
    struct group {
        __m128i y, u, v;  // four pixels' values, in 32-bit lanes
    };

    // Each word's blue pairs with its red and its green with its top byte
    // (weighted 0) in the multiply-adds. The constants fold each formula's
    // rounding and offset: (s + 128 >> 8) + 16 is s + 4224 >> 8, and
    // (s + 128 >> 8) + 128 is s + 32896 >> 8, which is never negative.
    static group convert(const std::uint32_t* p) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i br = _mm_and_si128(px, _mm_set1_epi16(0x00ff));
        const __m128i gx = _mm_srli_epi16(px, 8);
        const __m128i y = _mm_add_epi32(
            _mm_madd_epi16(br, _mm_setr_epi16(25, 66, 25, 66, 25, 66, 25, 66)),
            _mm_madd_epi16(gx, _mm_setr_epi16(129, 0, 129, 0, 129, 0, 129, 0)));
        const __m128i u = _mm_add_epi32(
            _mm_madd_epi16(br, _mm_setr_epi16(112, -38, 112, -38, 112, -38, 112, -38)),
            _mm_madd_epi16(gx, _mm_setr_epi16(-74, 0, -74, 0, -74, 0, -74, 0)));
        const __m128i v = _mm_add_epi32(
            _mm_madd_epi16(br, _mm_setr_epi16(-18, 112, -18, 112, -18, 112, -18, 112)),
            _mm_madd_epi16(gx, _mm_setr_epi16(-94, 0, -94, 0, -94, 0, -94, 0)));
        return group{_mm_srli_epi32(_mm_add_epi32(y, _mm_set1_epi32(4224)), 8),
                     _mm_srli_epi32(_mm_add_epi32(u, _mm_set1_epi32(32896)), 8),
                     _mm_srli_epi32(_mm_add_epi32(v, _mm_set1_epi32(32896)), 8)};
    }

    // Sixteen values of 0..255 in 32-bit lanes to bytes, in order.
    static __m128i bytes(__m128i a, __m128i b, __m128i c, __m128i d) {
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }

    static void store(std::uint8_t* to, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    }

    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }

    // Eight blocks' rounded means from the 2x4 sums of their pixels' values:
    // the vertical pairs are added as 32-bit lanes, the horizontal ones by a
    // multiply-add of the 16-bit sums (at most 480) with 1.
    static __m128i block_means(__m128i s0, __m128i s1, __m128i s2, __m128i s3) {
        const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi32(2);
        const __m128i q0 = _mm_madd_epi16(_mm_packs_epi32(s0, s1), one);
        const __m128i q1 = _mm_madd_epi16(_mm_packs_epi32(s2, s3), one);
        const __m128i m = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(q0, two), 2),
                                          _mm_srli_epi32(_mm_add_epi32(q1, two), 2));
        return _mm_packus_epi16(m, m);
    }

    // The eight means.
    static void store_means(std::uint8_t* to, __m128i m) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), m);
    }
};

// Eight pixels' R, G or B, before the clamp, from the interleaved 16-bit
// pairs (Y - 16, C) the multiply-add weighs; the rounding 128 is added here.
inline __m128i channel(__m128i lo_pairs, __m128i hi_pairs, __m128i weights) {
    const __m128i half = _mm_set1_epi32(128);
    return _mm_packs_epi32(
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo_pairs, weights), half), 8),
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi_pairs, weights), half), 8));
}

struct Channels {
    __m128i r, g, b;  // eight pixels' values in 16-bit lanes, not yet clamped
};

// From Y - 16, U - 128 and V - 128 in 16-bit lanes. Green's V term pairs V
// with 1 to fold the rounding into its multiply-add.
inline Channels channels(__m128i c, __m128i d, __m128i e) {
    const __m128i ce_lo = _mm_unpacklo_epi16(c, e), ce_hi = _mm_unpackhi_epi16(c, e);
    const __m128i cd_lo = _mm_unpacklo_epi16(c, d), cd_hi = _mm_unpackhi_epi16(c, d);
    const __m128i e1_lo = _mm_unpacklo_epi16(e, _mm_set1_epi16(1));
    const __m128i e1_hi = _mm_unpackhi_epi16(e, _mm_set1_epi16(1));
    const __m128i wg = _mm_setr_epi16(298, -100, 298, -100, 298, -100, 298, -100);
    const __m128i we = _mm_setr_epi16(-208, 128, -208, 128, -208, 128, -208, 128);
    const __m128i g = _mm_packs_epi32(
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(cd_lo, wg), _mm_madd_epi16(e1_lo, we)), 8),
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(cd_hi, wg), _mm_madd_epi16(e1_hi, we)), 8));
    return Channels{channel(ce_lo, ce_hi, _mm_setr_epi16(298, 409, 298, 409, 298, 409, 298, 409)),
                    g,
                    channel(cd_lo, cd_hi, _mm_setr_epi16(298, 516, 298, 516, 298, 516, 298, 516))};
}

// Sixteen pixels from their Y, U and V bytes. The packs to unsigned bytes
// are the clamp to 0..255.
inline void sixteen_words(__m128i y, __m128i u, __m128i v, std::uint32_t* rgb) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi16(16), mid = _mm_set1_epi16(128);
    const Channels a = channels(_mm_sub_epi16(_mm_unpacklo_epi8(y, zero), sixteen),
                                _mm_sub_epi16(_mm_unpacklo_epi8(u, zero), mid),
                                _mm_sub_epi16(_mm_unpacklo_epi8(v, zero), mid));
    const Channels b = channels(_mm_sub_epi16(_mm_unpackhi_epi8(y, zero), sixteen),
                                _mm_sub_epi16(_mm_unpackhi_epi8(u, zero), mid),
                                _mm_sub_epi16(_mm_unpackhi_epi8(v, zero), mid));
    const __m128i r8 = _mm_packus_epi16(a.r, b.r), g8 = _mm_packus_epi16(a.g, b.g),
                  b8 = _mm_packus_epi16(a.b, b.b);
    const __m128i bg_lo = _mm_unpacklo_epi8(b8, g8), bg_hi = _mm_unpackhi_epi8(b8, g8);
    const __m128i r_lo = _mm_unpacklo_epi8(r8, zero), r_hi = _mm_unpackhi_epi8(r8, zero);
    __m128i* out = reinterpret_cast<__m128i*>(rgb);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(bg_lo, r_lo));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg_lo, r_lo));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg_hi, r_hi));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg_hi, r_hi));
}

inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight chroma samples, each twice.
inline __m128i load8_doubled(const std::uint8_t* p) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi8(c, c);
}

}  // namespace

void to_rgb_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::size_t n,
                 std::uint32_t* rgb) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        sixteen_words(load16(y + i), load16(u + i), load16(v + i), rgb + i);
    to_rgb_scalar(y + i, u + i, v + i, n - i, rgb + i);
}

void to_rgb_halved_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                        std::size_t n, std::uint32_t* rgb) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        sixteen_words(load16(y + i), load8_doubled(u + i / 2), load8_doubled(v + i / 2), rgb + i);
    to_rgb_halved_scalar(y + i, u + i / 2, v + i / 2, n - i, rgb + i);
}

const YuvRows yuv_rows_sse2{full_rows<Sse2>, halved_rows<Sse2>, to_rgb_sse2, to_rgb_halved_sse2};

}  // namespace host
#endif
