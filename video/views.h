// The output frame: source, compensated or denoised view.
#pragma once

#include <cstdint>

#include "motion/kernels.h"
#include "plugin/host_interface.h"

// One output pixel (R << 16) | (G << 8) | B from a Y, U, V triple, in double
// precision, truncated and then clamped to 0..255 per channel.
std::uint32_t yuv_to_rgb(int y, int u, int v);

void write_output_view(const vd::FilterActivation& activation);

// yuv_to_rgb over n consecutive samples. Every variant gives the scalar
// result bit for bit.
using ViewRowFunction = void (*)(const std::uint8_t* y, const std::int16_t* u,
                                 const std::int16_t* v, std::uint32_t* out, int n);
void view_row_c(const std::uint8_t* y, const std::int16_t* u, const std::int16_t* v,
                std::uint32_t* out, int n);
void view_row_sse2(const std::uint8_t* y, const std::int16_t* u, const std::int16_t* v,
                   std::uint32_t* out, int n);
void view_row_avx2(const std::uint8_t* y, const std::int16_t* u, const std::int16_t* v,
                   std::uint32_t* out, int n);
// The variant of a level; the caller makes sure the CPU has it.
ViewRowFunction view_row_for(CpuLevel level);

// write_output_view with the row conversion of a given level.
void write_output_view_at(CpuLevel level, const vd::FilterActivation& activation);
// The same for output rows [row_begin, row_end) only.
void write_output_rows(const vd::FilterActivation& activation, int row_begin, int row_end);
void write_output_rows_at(CpuLevel level, const vd::FilterActivation& activation, int row_begin,
                          int row_end);
