// SPDX-License-Identifier: GPL-2.0-or-later
// Temporal median of the current pixel and its two compensated neighbours.
//
// Where the three candidates agree (the six absolute Y, U, V differences of
// the current pixel to its neighbours sum to less than 2 (strength / 5 + 5)),
// the pixel takes the Y, U and V of the candidate whose luma is the median;
// ties are settled by a fixed sequence of comparisons. Elsewhere it stays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/geometry.h"
#include "common/planes.h"

struct VideoKernels;

// Copies the picture rows [row_begin, row_end) of the current frame (cur, a
// whole-sample set) into work and filters them against comp_prev and
// comp_next.
void denoise_frame(const VideoKernels& kernels, const PictureGeometry& geometry,
                   const PlaneSet& cur, const PlaneSet& comp_prev, const PlaneSet& comp_next,
                   const PlaneSet& work, std::int32_t strength, int row_begin, int row_end);

// Filters the three current planes (yc, uc, vc) in place with one variant of
// the filter. Each pixel reads only its own index, so the planes are walked
// as width x height samples.
using MedianFunction = void (*)(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                                const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                                const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn,
                                std::size_t n, std::int32_t bound);
void temporal_median(MedianFunction median, const std::uint8_t* yp, std::uint8_t* yc,
                     const std::uint8_t* yn, const std::int16_t* up, std::int16_t* uc,
                     const std::int16_t* un, const std::int16_t* vp, std::int16_t* vc,
                     const std::int16_t* vn, int width, int height, std::int32_t strength);

// The admission bound 2 t, t = strength / 5 + 5 truncating toward zero.
std::int32_t median_bound(std::int32_t strength);

// The filter over n pixels with a given bound; every variant gives the scalar
// result bit for bit.
void median_c(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
              const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
              const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
              std::int32_t bound);
void median_sse2(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                 const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                 const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
                 std::int32_t bound);
void median_avx2(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                 const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                 const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
                 std::int32_t bound);
