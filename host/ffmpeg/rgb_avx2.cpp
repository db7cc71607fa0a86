// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of host/ffmpeg/rgb_kernels.cpp sixteen outputs at a time. The
// packs and unpacks work within each 128-bit half; the filter's halves are
// put back in order as they are stored.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>

#include "host/ffmpeg/rgb_kernels.h"
#include "host/ffmpeg/rgb_rows_tmpl.h"

namespace host {
namespace {

inline __m256i bytes16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

inline __m256i pair(std::int16_t a, std::int16_t b) {
    return _mm256_set1_epi32(int(std::uint16_t(a)) | int(std::uint32_t(std::uint16_t(b)) << 16));
}

// Sixteen outputs of one phase from sixteen consecutive source positions,
// in order: each half's unpacks are packed back within that half.
inline __m256i phase16(const std::uint8_t* s, const __m256i* coeff, int pairs) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int j = 0; j < pairs; ++j) {
        const __m256i a = bytes16(s + 2 * j), b = bytes16(s + 2 * j + 1);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), coeff[j]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), coeff[j]));
    }
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 7), _mm256_srai_epi32(hi, 7));
}

struct Avx2 {
    using vec = __m256i;
    static constexpr int outputs = 16;
    static vec coefficients(std::int16_t a, std::int16_t b) { return pair(a, b); }
    static vec phase(const std::uint8_t* s, const vec* coeff, int pairs) {
        return phase16(s, coeff, pairs);
    }
    static void store(std::int16_t* o, vec v) { _mm256_storeu_si256(reinterpret_cast<vec*>(o), v); }
    static void store_interleaved(std::int16_t* o, vec even, vec odd) {
        const __m256i lo = _mm256_unpacklo_epi16(even, odd);
        const __m256i hi = _mm256_unpackhi_epi16(even, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 16),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
};

inline __m256i channel(__m256i sum) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 22), _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

void words_row(const std::uint8_t* y, const ChromaTaps& chroma, std::size_t n, const RgbMatrix& m,
               std::uint32_t* out) {
    __m256i coeff[8];
    for (int j = 0; j < chroma.count; ++j) coeff[j] = _mm256_set1_epi32(chroma.coeff[j]);
    const __m256i bias = _mm256_set1_epi32((1 << 9) - (128 << 19));
    const __m256i ycoeff = _mm256_set1_epi32(m.y_coeff);
    const __m256i yconst = _mm256_set1_epi32(std::int32_t(
        std::uint32_t(1 << 21) - std::uint32_t(m.y_offset) * std::uint32_t(m.y_coeff)));
    const __m256i v2r = _mm256_set1_epi32(m.v2r), v2g = _mm256_set1_epi32(m.v2g),
                  u2g = _mm256_set1_epi32(m.u2g), u2b = _mm256_set1_epi32(m.u2b);
    const __m256i opaque = _mm256_set1_epi32(int(0xff000000u));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i u = bias, v = bias;
        for (int j = 0; j < chroma.count; ++j) {
            const __m256i uj = _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.u[j] + i)));
            const __m256i vj = _mm256_cvtepi16_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma.v[j] + i)));
            u = _mm256_add_epi32(u, _mm256_mullo_epi32(uj, coeff[j]));
            v = _mm256_add_epi32(v, _mm256_mullo_epi32(vj, coeff[j]));
        }
        u = _mm256_srai_epi32(u, 10);
        v = _mm256_srai_epi32(v, 10);
        const __m256i luma = _mm256_add_epi32(
            _mm256_slli_epi32(_mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                                     reinterpret_cast<const __m128i*>(y + i))),
                                                 ycoeff),
                              9),
            yconst);
        const __m256i r = channel(_mm256_add_epi32(luma, _mm256_mullo_epi32(v, v2r)));
        const __m256i g = channel(_mm256_add_epi32(
            _mm256_add_epi32(luma, _mm256_mullo_epi32(v, v2g)), _mm256_mullo_epi32(u, u2g)));
        const __m256i b = channel(_mm256_add_epi32(luma, _mm256_mullo_epi32(u, u2b)));
        const __m256i words = _mm256_or_si256(_mm256_or_si256(opaque, _mm256_slli_epi32(r, 16)),
                                              _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), words);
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

const RgbRows rgb_rows_avx2{filter_row<Avx2>, words_row};

}  // namespace host
#endif
