// SPDX-License-Identifier: GPL-2.0-or-later
#include "motion/predictive/packed_sad.h"

#include <cstring>

#include "motion/predictive/candidates.h"
#include "motion/predictive/fast_search.h"

namespace {
template <int N>
void pack(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst) {
    // Source rows are stride bytes apart but packed rows are N apart, so dst must hold N * N
    // bytes: 256 for 16x16, 64 for 8x8.
    for (int r = 0; r < N; ++r) std::memcpy(dst + r * N, src + r * stride, N);
}
}  // namespace

void pack_block(const std::uint8_t* src, std::ptrdiff_t stride, int n, std::uint8_t* dst) {
    // Every n other than 16 takes the 8x8 path.
    if (n == 16)
        pack<16>(src, stride, dst);
    else
        pack<8>(src, stride, dst);
}

namespace {
// Rows first .. last - 1 of an N x N difference.
template <int N>
std::int32_t packed_rows_c(const std::uint8_t* packed, const std::uint8_t* ref,
                           std::ptrdiff_t stride, int first, int last) {
    // A full 16x16 block sums to at most 256 * 255 = 65280, so 32 bits cannot overflow.
    std::int32_t sum = 0;
    for (int r = first; r < last; ++r)
        for (int c = 0; c < N; ++c) {
            // The difference is signed: 10 against 13 gives -3, which adds 3.
            const int d = int(packed[r * N + c]) - int(ref[r * stride + c]);
            sum += d < 0 ? -d : d;
        }
    return sum;
}

template <int N>
std::int32_t packed_sad_c(const std::uint8_t* packed, const std::uint8_t* ref,
                          std::ptrdiff_t stride) {
    return packed_rows_c<N>(packed, ref, stride, 0, N);
}
}  // namespace

namespace {
template <int Rows>
unsigned top_c(const std::uint8_t* packed, const std::uint8_t* const ref[8], std::ptrdiff_t stride,
               std::int32_t minimum, std::int32_t top[8]) {
    // Bit i is set when candidate i is still strictly below minimum. With minimum 500, partial
    // sums of 480 and 500 for candidates 0 and 1 set only bit 0. Later rows can only add to a sum,
    // so a candidate whose bit is clear can never finish below minimum.
    unsigned below = 0;
    for (int i = 0; i < 8; ++i) {
        top[i] = packed_rows_c<16>(packed, ref[i], stride, 0, Rows);
        below |= unsigned(top[i] < minimum) << i;
    }
    return below;
}
}  // namespace

unsigned packed_top4_16x16_x8_c(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    return top_c<4>(packed, ref, stride, minimum, top);
}

unsigned packed_top8_16x16_x8_c(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    return top_c<8>(packed, ref, stride, minimum, top);
}

std::int32_t packed_middle_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride) {
    // Rows 4 to 7 turn a top4 sum into the matching top8 sum.
    return packed_rows_c<16>(packed, ref, stride, 4, 8);
}

std::int32_t packed_bottom_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride) {
    // Rows 8 to 15 complete a top8 sum into the full 16x16 result.
    return packed_rows_c<16>(packed, ref, stride, 8, 16);
}

std::int32_t packed_sad_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                std::ptrdiff_t stride, std::int32_t) {
    // The unnamed last argument is ignored, so the result is always the complete sum.
    return packed_sad_c<16>(packed, ref, stride);
}
std::int32_t packed_sad_8x8_c(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride, std::int32_t) {
    return packed_sad_c<8>(packed, ref, stride);
}

namespace {
void subsample_by_4_c(const std::uint8_t* src, std::uint8_t* dst, int w, int h) {
    subsample_plane(src, dst, w, h, 4);
}
}  // namespace

#include "motion/predictive/fast_search_tmpl.h"

unsigned packed_ring8_16x16_c(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                              std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    return fast::ring_by_address<packed_top8_16x16_x8_c>(step, packed, centre, stride, minimum,
                                                         top);
}

namespace {
struct Scalar {
    static constexpr auto sad16 = packed_sad_16x16_c;
    static constexpr auto sad8 = packed_sad_8x8_c;
    static constexpr auto top4x8 = packed_top4_16x16_x8_c;
    static constexpr auto top8x8 = packed_top8_16x16_x8_c;
    static constexpr auto middle16 = packed_middle_16x16_c;
    static constexpr auto bottom16 = packed_bottom_16x16_c;
    template <int S>
    static unsigned ring8(const std::uint8_t* packed, const std::uint8_t* centre,
                          std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
        return packed_ring8_16x16_c(S, packed, centre, stride, minimum, top);
    }
    static constexpr auto subsample4 = subsample_by_4_c;
};
}  // namespace

void fast_search_c(const FastSearchJob& job) { fast::Search<Scalar>(job).run(); }
