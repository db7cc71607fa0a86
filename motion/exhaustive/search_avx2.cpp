#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include "motion/exhaustive/search_simd.h"
#include "motion/kernels.h"

namespace exhaustive {
namespace {

struct Avx2 {
    using vec = __m256i;
    static constexpr int bytes = 32;

    static vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const vec*>(p)); }
    static vec broadcast8(const std::uint8_t* p) {
        long long v;
        __builtin_memcpy(&v, p, 8);
        return _mm256_set1_epi64x(v);
    }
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
    static vec loadw(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const vec*>(p)); }
    static void storew(std::uint16_t* p, vec v) { _mm256_storeu_si256(reinterpret_cast<vec*>(p), v); }
    static vec set16(int v) { return _mm256_set1_epi16(short(v)); }
    static vec add16(vec a, vec b) { return _mm256_add_epi16(a, b); }
    static vec sub16(vec a, vec b) { return _mm256_sub_epi16(a, b); }
    static vec min16(vec a, vec b) { return _mm256_min_epu16(a, b); }
    static vec absdiff16(vec a, vec b) {
        return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
    }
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
