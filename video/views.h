// SPDX-License-Identifier: GPL-2.0-or-later
// The output frame: source, compensated or denoised view.
#pragma once

#include <cstdint>

#include "common/geometry.h"
#include "common/planes.h"
#include "motion/motion_vector.h"

struct VideoKernels;

// One output pixel (R << 16) | (G << 8) | B from a Y, U, V triple, in double
// precision, truncated and then clamped to 0..255 per channel.
std::uint32_t yuv_to_rgb(int y, int u, int v);

// What the output frame shows: optionally the source, then over it one set
// of planes. The compensated view takes each pixel from whichever
// neighbour's vector matched its block (or quarter) better, equal errors
// going to the next frame.
enum class ViewPlanes { none, compensated, compensated_next, denoised };
struct OutputView {
    bool copy_source;
    ViewPlanes planes;
    PlaneSet comp_prev, comp_next, work;
    const MotionVector* prev_field;
    const MotionVector* next_field;
};

// Writes the rows [row_begin, row_end) of dst, which has src's size and pitch.
void write_output_view(const VideoKernels& kernels, const PictureGeometry& geometry,
                       const OutputView& view, const std::uint32_t* src, std::uint32_t* dst,
                       std::ptrdiff_t pitch, int row_begin, int row_end);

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
