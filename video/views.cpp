// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/views.h"

#include <cstring>
#include <type_traits>

#include "video/video_kernels.h"

namespace {

// The error a pixel's block or quarter carries in one direction. A quarter's
// 8x8 error is scaled by 4 onto the 16x16 scale; in 64 bits, because a
// replayed field may hold any 32-bit error.
inline std::int64_t pixel_error(const MotionVector& block, int quarter) {
    if (!block.split) return block.error;
    return 4 * std::int64_t(block.sub[quarter]->error);
}

// Row r of a picture whose rows lie pitch bytes apart (negative: bottom-up).
template <class Pixel>
Pixel* row_of(Pixel* pixels, std::ptrdiff_t pitch, int r) {
    using Byte = std::conditional_t<std::is_const_v<Pixel>, const unsigned char, unsigned char>;
    return reinterpret_cast<Pixel*>(reinterpret_cast<Byte*>(pixels) + r * pitch);
}

// Rows [r0, r1) whole, the pitch's padding included.
void copy_source(const std::uint32_t* src, std::uint32_t* dst, std::ptrdiff_t pitch, int r0,
                 int r1) {
    if (r0 >= r1) return;
    if (pitch >= 0) {
        std::memcpy(row_of(dst, pitch, r0), row_of(src, pitch, r0),
                    std::size_t(pitch) * std::size_t(r1 - r0));
        return;
    }
    // A bottom-up bitmap: the rows lie below the pixel address.
    for (int r = r0; r < r1; ++r)
        std::memcpy(row_of(dst, pitch, r), row_of(src, pitch, r), std::size_t(-pitch));
}

void plane_view(const PictureGeometry& g, const PlaneSet& p, std::uint32_t* dst,
                std::ptrdiff_t pitch, ViewRowFunction row, int r0, int r1) {
    for (int r = r0; r < r1; ++r) {
        const std::size_t i = std::size_t(r) * std::size_t(g.width);
        row(p.Y + i, p.U + i, p.V + i, row_of(dst, pitch, r), g.width);
    }
}

// Each pixel from whichever neighbour's vector matched its block (or quarter)
// better; equal errors go to the next frame. The choice can only change at
// 8-sample boundaries, so it is made once per 8 pixels, and the chosen
// samples are gathered into a short run that is converted in one call.
void compensated_view(const PictureGeometry& g, const OutputView& view, std::uint32_t* dst,
                      std::ptrdiff_t pitch, ViewRowFunction row, int r0, int r1) {
    constexpr int run = 256;  // a multiple of 8
    std::uint8_t y[run];
    std::int16_t u[run], v[run];
    for (int r = r0; r < r1; ++r) {
        const std::size_t base = std::size_t(r) * std::size_t(g.width);
        const std::size_t block_row = std::size_t(r >> 4) * std::size_t(g.blocks_across);
        const int half = (r & 15) >= 8 ? 2 : 0;
        std::uint32_t* out = row_of(dst, pitch, r);
        for (int start = 0; start < g.width; start += run) {
            const int end = g.width - start < run ? g.width : start + run;
            for (int j = start; j < end; j += 8) {
                const std::size_t b = block_row + std::size_t(j >> 4);
                const int q = half + ((j & 15) >= 8 ? 1 : 0);
                const PlaneSet& from = pixel_error(view.prev_field[b], q) <
                                               pixel_error(view.next_field[b], q)
                                           ? view.comp_prev
                                           : view.comp_next;
                const std::size_t i = base + std::size_t(j);
                const int k = j - start;
                if (end - j >= 8) {
                    std::memcpy(y + k, from.Y + i, 8);
                    std::memcpy(u + k, from.U + i, 8 * sizeof(std::int16_t));
                    std::memcpy(v + k, from.V + i, 8 * sizeof(std::int16_t));
                } else {
                    const std::size_t n = std::size_t(end - j);
                    std::memcpy(y + k, from.Y + i, n);
                    std::memcpy(u + k, from.U + i, n * sizeof(std::int16_t));
                    std::memcpy(v + k, from.V + i, n * sizeof(std::int16_t));
                }
            }
            row(y, u, v, out + start, end - start);
        }
    }
}

}  // namespace

void write_output_view(const VideoKernels& k, const PictureGeometry& g, const OutputView& view,
                       const std::uint32_t* src, std::uint32_t* dst, std::ptrdiff_t pitch,
                       int row_begin, int row_end) {
    if (view.copy_source) copy_source(src, dst, pitch, row_begin, row_end);
    switch (view.planes) {
    case ViewPlanes::compensated:
        compensated_view(g, view, dst, pitch, k.view_row, row_begin, row_end);
        break;
    case ViewPlanes::compensated_next:
        plane_view(g, view.comp_next, dst, pitch, k.view_row, row_begin, row_end);
        break;
    case ViewPlanes::denoised:
        plane_view(g, view.work, dst, pitch, k.view_row, row_begin, row_end);
        break;
    case ViewPlanes::none: break;
    }
}
