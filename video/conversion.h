// SPDX-License-Identifier: GPL-2.0-or-later
// RGB to YUV conversion of the incoming frame into the next slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/geometry.h"
#include "common/planes.h"

struct VideoKernels;

int rgb_to_y(std::uint32_t pixel);  // 0..255
int rgb_to_u(std::uint32_t pixel);  // -111..111
int rgb_to_v(std::uint32_t pixel);  // -157..157

// Fills the picture rows [row_begin, row_end) of out (a whole-sample set)
// from the same rows and the first width columns of the source, with the
// left and right luma border; the band holding the first (last) picture row
// also fills the top (bottom) luma border. Bands that cover 0..height give
// the whole frame.
void convert_frame(const VideoKernels& kernels, const PictureGeometry& geometry,
                   const std::uint32_t* pixels, std::ptrdiff_t pitch, const PlaneSet& out,
                   int row_begin, int row_end);

// Y, U and V of n consecutive pixels; every variant gives the scalar result
// bit for bit.
using ConvertRowFunction = void (*)(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u,
                                    std::int16_t* v, int n);
void convert_row_c(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u, std::int16_t* v,
                   int n);
void convert_row_sse2(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u,
                      std::int16_t* v, int n);
void convert_row_avx2(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u,
                      std::int16_t* v, int n);
