// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of host/ffmpeg/rgb_kernels.cpp eight outputs at a time.
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include <algorithm>

#include "host/ffmpeg/rgb_kernels.h"
#include "host/ffmpeg/rgb_rows_tmpl.h"

namespace host {
namespace {

inline __m128i bytes8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

inline __m128i pair(std::int16_t a, std::int16_t b) {
    return _mm_set1_epi32(int(std::uint16_t(a)) | int(std::uint32_t(std::uint16_t(b)) << 16));
}

// Eight outputs of one phase from eight consecutive source positions.
inline __m128i phase8(const std::uint8_t* s, const __m128i* coeff, int pairs) {
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int j = 0; j < pairs; ++j) {
        const __m128i a = bytes8(s + 2 * j), b = bytes8(s + 2 * j + 1);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), coeff[j]));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), coeff[j]));
    }
    // The signed pack clips the top as the plain row does.
    return _mm_packs_epi32(_mm_srai_epi32(lo, 7), _mm_srai_epi32(hi, 7));
}

struct Sse2 {
    using vec = __m128i;
    static constexpr int outputs = 8;
    static vec coefficients(std::int16_t a, std::int16_t b) { return pair(a, b); }
    static vec phase(const std::uint8_t* s, const vec* coeff, int pairs) {
        return phase8(s, coeff, pairs);
    }
    static void store(std::int16_t* o, vec v) { _mm_storeu_si128(reinterpret_cast<vec*>(o), v); }
    static void store_interleaved(std::int16_t* o, vec even, vec odd) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(even, odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi16(even, odd));
    }
};

// The low 32 bits of each lane's product, as the plain row's wrapping
// unsigned products give them.
inline __m128i mullo(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

struct Four {
    __m128i r, g, b;
};

inline Four matrix(__m128i y, __m128i u, __m128i v, const RgbMatrix& m) {
    const __m128i r = _mm_add_epi32(y, mullo(v, _mm_set1_epi32(m.v2r)));
    const __m128i g = _mm_add_epi32(_mm_add_epi32(y, mullo(v, _mm_set1_epi32(m.v2g))),
                                    mullo(u, _mm_set1_epi32(m.u2g)));
    const __m128i b = _mm_add_epi32(y, mullo(u, _mm_set1_epi32(m.u2b)));
    return Four{_mm_srai_epi32(r, 22), _mm_srai_epi32(g, 22), _mm_srai_epi32(b, 22)};
}

void words_row(const std::uint8_t* y, const ChromaTaps& chroma, std::size_t n, const RgbMatrix& m,
               std::uint32_t* out) {
    const int pairs = (chroma.count + 1) / 2;
    __m128i coeff[4];
    const std::int16_t* u[8];
    const std::int16_t* v[8];
    for (int j = 0; j < 2 * pairs; ++j) {
        // An odd last tap pairs with its own row at coefficient 0.
        const int from = std::min(j, chroma.count - 1);
        u[j] = chroma.u[from];
        v[j] = chroma.v[from];
    }
    for (int j = 0; j < pairs; ++j)
        coeff[j] = pair(chroma.coeff[2 * j],
                        2 * j + 1 < chroma.count ? chroma.coeff[2 * j + 1] : 0);
    const __m128i bias = _mm_set1_epi32((1 << 9) - (128 << 19));
    // (y * 512 - offset) * coeff + (1 << 21), wrapping as the plain row.
    const __m128i ycoeff = _mm_set1_epi32(m.y_coeff & 0xffff);
    const __m128i yconst = _mm_set1_epi32(std::int32_t(
        std::uint32_t(1 << 21) - std::uint32_t(m.y_offset) * std::uint32_t(m.y_coeff)));
    const __m128i opaque = _mm_set1_epi16(255);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i ulo = bias, uhi = bias, vlo = bias, vhi = bias;
        for (int j = 0; j < pairs; ++j) {
            const __m128i ua = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u[2 * j] + i));
            const __m128i ub = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u[2 * j + 1] + i));
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v[2 * j] + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v[2 * j + 1] + i));
            ulo = _mm_add_epi32(ulo, _mm_madd_epi16(_mm_unpacklo_epi16(ua, ub), coeff[j]));
            uhi = _mm_add_epi32(uhi, _mm_madd_epi16(_mm_unpackhi_epi16(ua, ub), coeff[j]));
            vlo = _mm_add_epi32(vlo, _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), coeff[j]));
            vhi = _mm_add_epi32(vhi, _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), coeff[j]));
        }
        const __m128i y16 = bytes8(y + i);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ylo = _mm_add_epi32(
            _mm_slli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(y16, zero), ycoeff), 9), yconst);
        const __m128i yhi = _mm_add_epi32(
            _mm_slli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(y16, zero), ycoeff), 9), yconst);
        const Four a = matrix(ylo, _mm_srai_epi32(ulo, 10), _mm_srai_epi32(vlo, 10), m);
        const Four b = matrix(yhi, _mm_srai_epi32(uhi, 10), _mm_srai_epi32(vhi, 10), m);
        // The packs clip each channel to 0..255 as the plain row does.
        const __m128i bg = _mm_packus_epi16(_mm_packs_epi32(a.b, b.b), _mm_packs_epi32(a.g, b.g));
        const __m128i ra = _mm_packus_epi16(_mm_packs_epi32(a.r, b.r), opaque);
        const __m128i bgi = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));
        const __m128i rai = _mm_unpacklo_epi8(ra, _mm_srli_si128(ra, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(bgi, rai));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(bgi, rai));
    }
    if (i < n) {
        const std::int16_t* ut[8];
        const std::int16_t* vt[8];
        for (int j = 0; j < chroma.count; ++j) {
            ut[j] = chroma.u[j] + i;
            vt[j] = chroma.v[j] + i;
        }
        words_row_scalar(y + i, ChromaTaps{chroma.count, ut, vt, chroma.coeff}, n - i, m, out + i);
    }
}

}  // namespace

const RgbRows rgb_rows_sse2{filter_row<Sse2>, words_row};

}  // namespace host
#endif
