// SPDX-License-Identifier: GPL-2.0-or-later
// Block differences for the predictive search's fast path. The current block
// is first copied into a packed buffer (rows back to back, 16 or 8 samples
// each), since every candidate of a block is matched against the same one.
// A bounded difference may stop early: it returns the exact sum when that
// is below bound, and otherwise some value v with bound <= v <= the sum, so
// that a search that keeps only strictly smaller errors decides the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/sad.h"

using BoundedSad = std::int32_t (*)(const std::uint8_t* packed, const std::uint8_t* ref,
                                    std::ptrdiff_t stride, std::int32_t bound);

// The first rows (0 to 3, or 0 to 7) of eight 16x16 differences against
// one packed block, and the mask of those below minimum (bit i: top[i] <
// minimum); the search drops a candidate whose first rows alone reach its
// minimum.
using TopRowsSad = unsigned (*)(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);
// The exact sum over some rows of a 16x16 difference: rows 4 to 7
// (middle) or rows 8 to 15 (bottom), to complete the top rows.
using RowsSad = std::int32_t (*)(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride);

// The steps of a ring, in the order the search takes them: the eight
// neighbours of a centre, row by row. A ring of step s reads the blocks at
// centre + s * (dx + dy * stride).
constexpr int ring_steps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// top8_16x16_x8 on the ring of the given step around centre.
using RingRowsSad = unsigned (*)(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                                 std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);

struct PackedKernels {
    BoundedSad sad_16x16;
    BoundedSad sad_8x8;
    TopRowsSad top4_16x16_x8;
    TopRowsSad top8_16x16_x8;
    RowsSad middle_16x16;
    RowsSad bottom_16x16;
    RingRowsSad ring8_16x16;
};

// Packed copy of an n x n block (n = 16 or 8) into dst (n * n samples).
void pack_block(const std::uint8_t* src, std::ptrdiff_t stride, int n, std::uint8_t* dst);

// The scalar references: always the exact sum.
std::int32_t packed_sad_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_8x8_c(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride, std::int32_t bound);
unsigned packed_top4_16x16_x8_c(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);
unsigned packed_top8_16x16_x8_c(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);
std::int32_t packed_middle_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride);
std::int32_t packed_bottom_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride);
unsigned packed_ring8_16x16_c(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                              std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);
#if defined(__i386__) || defined(__x86_64__)
std::int32_t packed_sad_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_8x8_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_8x8_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t bound);
unsigned packed_top4_16x16_x8_sse2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]);
unsigned packed_top8_16x16_x8_sse2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]);
std::int32_t packed_middle_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride);
std::int32_t packed_bottom_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride);
unsigned packed_ring8_16x16_sse2(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                                 std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);
unsigned packed_top4_16x16_x8_avx2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]);
unsigned packed_top8_16x16_x8_avx2(const std::uint8_t* packed, const std::uint8_t* const ref[8],
                                   std::ptrdiff_t stride, std::int32_t minimum,
                                   std::int32_t top[8]);
std::int32_t packed_middle_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride);
std::int32_t packed_bottom_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                      std::ptrdiff_t stride);
unsigned packed_ring8_16x16_avx2(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                                 std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]);
// Every fourth sample of every fourth row, as subsample_plane(src, dst, w, h, 4).
void subsample_by_4_sse2(const std::uint8_t* src, std::uint8_t* dst, int w, int h);
#endif
