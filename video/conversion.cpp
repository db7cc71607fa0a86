// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/conversion.h"

#include <cstring>

#include "video/video_kernels.h"

void convert_frame(const VideoKernels& k, const PictureGeometry& g, const std::uint32_t* pixels,
                   std::ptrdiff_t pitch, const PlaneSet& out, int row_begin, int row_end) {
    const ConvertRowFunction convert_row = k.convert_row;
    const int w = g.width, h = g.height, pw = g.padded_width;
    std::uint8_t* Y = out.Y;
    std::int16_t* U = out.U;
    std::int16_t* V = out.V;
    const auto* base = reinterpret_cast<const unsigned char*>(pixels);
    for (int r = row_begin; r < row_end; ++r) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(base + r * pitch);
        std::uint8_t* yrow = Y + std::size_t(r + BORDER) * pw;
        std::int16_t* urow = U + std::size_t(r) * w;
        std::int16_t* vrow = V + std::size_t(r) * w;
        const std::uint32_t first = row[0], last = row[w - 1];
        std::memset(yrow, rgb_to_y(first), BORDER + 1);
        urow[0] = std::int16_t(rgb_to_u(first));
        vrow[0] = std::int16_t(rgb_to_v(first));
        if (w > 2) convert_row(row + 1, yrow + BORDER + 1, urow + 1, vrow + 1, w - 2);
        std::memset(yrow + w + BORDER - 1, rgb_to_y(last), BORDER + 1);
        urow[w - 1] = std::int16_t(rgb_to_u(last));
        vrow[w - 1] = std::int16_t(rgb_to_v(last));
    }
    if (row_begin <= 0 && row_end > 0) {
        const std::uint8_t* top = Y + std::size_t(BORDER) * pw;
        for (int r = 0; r < BORDER; ++r) std::memcpy(Y + std::size_t(r) * pw, top, std::size_t(pw));
    }
    if (row_begin < h && row_end >= h) {
        const std::uint8_t* bottom = Y + std::size_t(h + BORDER - 1) * pw;
        for (int r = 0; r < BORDER; ++r)
            std::memcpy(Y + std::size_t(h + BORDER + r) * pw, bottom, std::size_t(pw));
    }
}
