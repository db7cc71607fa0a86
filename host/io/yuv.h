// SPDX-License-Identifier: GPL-2.0-or-later
// The host's own YUV <-> RGB conversion for YUV4MPEG2 files: BT.601
// coefficients, limited range (Y 16..235, U and V 16..240), 8-bit integer
// arithmetic. 4:2:0 chroma is the rounded mean of each 2x2 block on the way
// out and is repeated over its 2x2 block on the way in.
#pragma once

#include <cstdint>
#include <vector>

#include "host/io/video_io.h"

namespace host {

struct Yuv {
    int y, u, v;
};

Yuv rgb_to_yuv601(std::uint32_t rgb);
std::uint32_t yuv601_to_rgb(int y, int u, int v);

// Planar 8-bit picture: Y is width x height, U and V are chroma_width x
// chroma_height ((w + 1) / 2 x (h + 1) / 2 for 4:2:0).
struct YuvPlanes {
    int width = 0, height = 0, chroma_width = 0, chroma_height = 0;
    std::vector<std::uint8_t> y, u, v;
};

void resize_planes(YuvPlanes& planes, int width, int height, ChromaFormat format);
void rgb_to_planes(const std::uint32_t* rgb, YuvPlanes& planes);
// The same into planes anywhere (rows of width and chroma_width bytes),
// through the rows of one instruction set level (host/io/yuv_kernels.h).
struct YuvRows;
void rgb_to_yuv(const std::uint32_t* rgb, int width, int height, int chroma_width,
                int chroma_height, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                const YuvRows& rows);
void yuv_to_rgb(const YuvPlanes& planes, std::uint32_t* rgb, const YuvRows& rows);
void planes_to_rgb(const YuvPlanes& planes, std::uint32_t* rgb);

}  // namespace host
