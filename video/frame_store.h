// RGB to YUV conversion of the incoming frame into the next slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/kernels.h"

struct DenoiseState;

int rgb_to_y(std::uint32_t pixel);  // 0..255
int rgb_to_u(std::uint32_t pixel);  // -111..111
int rgb_to_v(std::uint32_t pixel);  // -157..157

// Fills next.whole (luma border included) from the first height rows and
// width columns of the source.
void convert_frame(DenoiseState& state, const std::uint32_t* pixels, std::ptrdiff_t pitch);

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
// The variant of a level; the caller makes sure the CPU has it.
ConvertRowFunction convert_row_for(CpuLevel level);
// convert_frame with the row conversion of a given level.
void convert_frame_at(CpuLevel level, DenoiseState& state, const std::uint32_t* pixels,
                      std::ptrdiff_t pitch);
// convert_frame in two steps: picture rows [row_begin, row_end) with their
// left and right border, then, once every row is done, the top and bottom
// border rows.
void convert_rows(DenoiseState& state, const std::uint32_t* pixels, std::ptrdiff_t pitch,
                  int row_begin, int row_end);
void convert_rows_at(CpuLevel level, DenoiseState& state, const std::uint32_t* pixels,
                     std::ptrdiff_t pitch, int row_begin, int row_end);
void repeat_border_rows(DenoiseState& state);
