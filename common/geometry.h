// SPDX-License-Identifier: GPL-2.0-or-later
// The sizes of one picture and of the planes that hold it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/planes.h"

struct PictureGeometry {
    std::int32_t padded_width;   // width + 2 BORDER: the row stride of a luma plane
    std::int32_t padded_height;  // height + 2 BORDER
    std::int32_t padded_size;    // samples of a bordered luma plane
    std::int32_t width;
    std::int32_t height;
    std::int32_t plane_size;  // width x height: samples of an unbordered plane
    std::int32_t blocks_down;
    std::int32_t blocks_across;
};

inline std::size_t block_count(const PictureGeometry& g) {
    return std::size_t(g.blocks_across) * std::size_t(g.blocks_down);
}

// Picture row r of a bordered luma plane, column 0.
template <class T>
T* luma_row(T* plane, const PictureGeometry& g, int r) {
    return plane + std::size_t(r + BORDER) * std::size_t(g.padded_width) + BORDER;
}

// The geometry of a width x height picture. False, with padded_size and
// plane_size 0, when the picture is empty or a bordered plane would not fit
// the 32-bit fields.
bool picture_geometry(int width, int height, PictureGeometry& geometry);
