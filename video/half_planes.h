// SPDX-License-Identifier: GPL-2.0-or-later
// Half-sample planes of a frame slot, built from its whole-sample planes.
//
// One pass runs along every line (a column for the vertical pass, a row for
// the horizontal one) of s[0..N-1] and computes the half sample h[a] between
// s[a] and s[a+1]: the average at the two end pairs, the four-tap filter
// (5(s[a] + s[a+1]) - s[a-1] - s[a+2]) >> 3 elsewhere, with arithmetic
// shifts. Direction 0 stores h[a] at a (the last sample stays), direction 1
// at a + 1 (the first stays). 8-bit results clamp to 0..255, 16-bit results
// keep their low 16 bits. Every value comes from the line as it was before
// the pass.
#pragma once

#include <cstdint>

#include "common/geometry.h"
#include "common/planes.h"

struct VideoKernels;

// Fills vertical_half, horizontal_half and diagonal_half of slot from whole;
// diagonal_half is the horizontal pass over the vertical result. Only the
// picture rows [row_begin, row_end) are written (with their luma border;
// the band holding the first or last row also takes the border above or
// below); each reads whole only, so bands may run in any order.
void build_half_planes(const VideoKernels& kernels, const PictureGeometry& geometry,
                       const FrameSlot& slot, std::uint8_t direction, int row_begin, int row_end);

// The four passes, in place over a plane of w x h samples (row length w),
// with the C kernels. Any nonzero direction means 1. scratch holds at least
// 2 x w entries.
void half_vertical(std::uint8_t* plane, int w, int h, std::uint8_t direction,
                   std::int32_t* scratch);
void half_vertical(std::int16_t* plane, int w, int h, std::uint8_t direction,
                   std::int32_t* scratch);
void half_horizontal(std::uint8_t* plane, int w, int h, std::uint8_t direction,
                     std::int32_t* scratch);
void half_horizontal(std::int16_t* plane, int w, int h, std::uint8_t direction,
                     std::int32_t* scratch);

// Element-wise kernels both pass directions are made of, writing n outputs
// from n samples of each input: the end-pair average (a + b) >> 1, and the
// four-tap filter of m = s[a-1], a = s[a], b = s[a+1], p = s[a+2]. A vertical
// pass hands them whole rows; a horizontal pass hands them one row at
// offsets. The output never overlaps an input.
template <class T>
struct HalfKernels {
    void (*average)(T* out, const T* a, const T* b, int n);
    void (*four_tap)(T* out, const T* m, const T* a, const T* b, const T* p, int n);
};

HalfKernels<std::uint8_t> half_kernels8_c();
HalfKernels<std::uint8_t> half_kernels8_sse2();
HalfKernels<std::uint8_t> half_kernels8_avx2();
HalfKernels<std::int16_t> half_kernels16_c();
HalfKernels<std::int16_t> half_kernels16_sse2();
HalfKernels<std::int16_t> half_kernels16_avx2();
