// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/geometry.h"

bool picture_geometry(int width, int height, PictureGeometry& g) {
    g.width = width;
    g.height = height;
    g.padded_width = std::int32_t(std::int64_t(width) + 2 * BORDER);
    g.padded_height = std::int32_t(std::int64_t(height) + 2 * BORDER);
    g.blocks_across = std::int32_t((std::int64_t(width) + 15) >> 4);
    g.blocks_down = std::int32_t((std::int64_t(height) + 15) >> 4);
    // From the sizes themselves: the 32-bit fields wrap for a width near 2^31.
    const std::int64_t padded = (std::int64_t(width) + 2 * BORDER) *
                                (std::int64_t(height) + 2 * BORDER);
    if (width < 1 || height < 1 || padded > 0x7fffffffLL) {
        g.padded_size = g.plane_size = 0;
        return false;
    }
    g.padded_size = std::int32_t(padded);
    g.plane_size = width * height;
    return true;
}
