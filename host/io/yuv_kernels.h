// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of the RGB <-> YUV conversions of .y4m files, at each instruction
// set level. The SSE2 and AVX2 rows give the plain C rows' bytes exactly:
// the arithmetic is all integer, in 32-bit lanes that cannot overflow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

namespace host {

struct YuvRows {
    // 4:4:4: Y, U and V of n pixels.
    void (*full)(const std::uint32_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* u,
                 std::uint8_t* v);
    // 4:2:0: Y of two rows of 2n pixels, and U and V of their n 2x2 blocks,
    // each the rounded mean of its four pixels' values.
    void (*halved)(const std::uint32_t* top, const std::uint32_t* bottom, std::size_t n,
                   std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* u, std::uint8_t* v);
    // Back to RGB words: n pixels of a Y row with U and V rows at the same
    // size, or (halved) at half the width, each sample shared by two pixels.
    void (*to_rgb)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   std::size_t n, std::uint32_t* rgb);
    void (*to_rgb_halved)(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                          std::size_t n, std::uint32_t* rgb);
};

// The rows at `level`, or at the highest level below it that this build has.
const YuvRows& yuv_rows(CpuLevel level);
// The rows at the highest level the processor runs.
const YuvRows& fastest_yuv_rows();

// The plain C rows, which the SIMD rows also use for the pixels past their
// last whole vector.
void full_rows_scalar(const std::uint32_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* u,
                      std::uint8_t* v);
void halved_rows_scalar(const std::uint32_t* top, const std::uint32_t* bottom, std::size_t n,
                        std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* u,
                        std::uint8_t* v);
void to_rgb_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   std::size_t n, std::uint32_t* rgb);
void to_rgb_halved_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                          std::size_t n, std::uint32_t* rgb);
// The SSE2 way back, which the AVX2 rows also use.
void to_rgb_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::size_t n,
                 std::uint32_t* rgb);
void to_rgb_halved_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                        std::size_t n, std::uint32_t* rgb);
extern const YuvRows yuv_rows_sse2;
extern const YuvRows yuv_rows_avx2;

}  // namespace host
