// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/denoiser.h"

#include <cstdlib>
#include <cstring>

#include "video/video_kernels.h"

// Integer division makes the bound rise in steps of 2: strengths 0 to 4 give 10, and 12 gives 2 *
// (2 + 5) = 14.
std::int32_t median_bound(std::int32_t strength) { return 2 * (strength / 5 + 5); }

void temporal_median(MedianFunction median, const std::uint8_t* yp, std::uint8_t* yc,
                     const std::uint8_t* yn, const std::int16_t* up, std::int16_t* uc,
                     const std::int16_t* un, const std::int16_t* vp, std::int16_t* vc,
                     const std::int16_t* vn, int width, int height, std::int32_t strength) {
    if (width < 1 || height < 1) return;
    median(yp, yc, yn, up, uc, un, vp, vc, vn, std::size_t(width) * std::size_t(height),
           median_bound(strength));
}

void denoise_frame(const VideoKernels& k, const PictureGeometry& g, const PlaneSet& cur,
                   const PlaneSet& comp_prev, const PlaneSet& comp_next, const PlaneSet& work,
                   std::int32_t strength, int row_begin, int row_end) {
    if (row_begin >= row_end) return;
    const std::size_t first = std::size_t(row_begin) * std::size_t(g.width);
    const std::size_t n = std::size_t(row_end - row_begin) * std::size_t(g.width);
    // Luma is copied by row because work packs its rows at g.width, while cur's are located by
    // luma_row.
    for (int i = row_begin; i < row_end; ++i)
        std::memcpy(work.Y + std::size_t(i) * g.width, luma_row(cur.Y, g, i), std::size_t(g.width));
    std::memcpy(work.U + first, cur.U + first, n * sizeof(std::int16_t));
    std::memcpy(work.V + first, cur.V + first, n * sizeof(std::int16_t));
    temporal_median(k.median, comp_prev.Y + first, work.Y + first, comp_next.Y + first,
                    comp_prev.U + first, work.U + first, comp_next.U + first, comp_prev.V + first,
                    work.V + first, comp_next.V + first, g.width, row_end - row_begin, strength);
}
