// Block differences for the predictive search's fast path. The current block
// is first copied into a packed buffer (rows back to back, 16 or 8 samples
// each), since every candidate of a block is matched against the same one.
// A bounded difference may stop early: it returns the exact sum when that
// is below bound, and otherwise some value v with bound <= v <= the sum, so
// that a search that keeps only strictly smaller errors decides the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/kernels.h"

using BoundedSad = std::int32_t (*)(const std::uint8_t* packed, const std::uint8_t* ref,
                                    std::ptrdiff_t stride, std::int32_t bound);

struct PackedKernels {
    BoundedSad sad_16x16;
    BoundedSad sad_8x8;
};

// Packed copy of an n x n block (n = 16 or 8) into dst (n * n samples).
void pack_block(const std::uint8_t* src, std::ptrdiff_t stride, int n, std::uint8_t* dst);

// The scalar references: always the exact sum.
std::int32_t packed_sad_16x16_c(const std::uint8_t* packed, const std::uint8_t* ref,
                                std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_8x8_c(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride, std::int32_t bound);
#if defined(__i386__) || defined(__x86_64__)
std::int32_t packed_sad_16x16_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_8x8_sse2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_16x16_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                   std::ptrdiff_t stride, std::int32_t bound);
std::int32_t packed_sad_8x8_avx2(const std::uint8_t* packed, const std::uint8_t* ref,
                                 std::ptrdiff_t stride, std::int32_t bound);
// Every fourth sample of every fourth row, as subsample_plane(src, dst, w, h, 4).
void subsample_by_4_sse2(const std::uint8_t* src, std::uint8_t* dst, int w, int h);
#endif

// The kernels of one level; levels the CPU lacks fall back to the best below.
PackedKernels packed_kernels_for(CpuLevel level);
