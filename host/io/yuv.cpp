// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/yuv.h"

namespace host {
namespace {

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

// Coefficients scaled by 256: 219/255 and 224/255 of the BT.601 weights.
Yuv rgb_to_yuv601(std::uint32_t rgb) {
    const int r = int((rgb >> 16) & 255), g = int((rgb >> 8) & 255), b = int(rgb & 255);
    return Yuv{((66 * r + 129 * g + 25 * b + 128) >> 8) + 16,
               ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
               ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

std::uint32_t yuv601_to_rgb(int y, int u, int v) {
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    const int r = clamp255((c + 409 * e + 128) >> 8);
    const int g = clamp255((c - 100 * d - 208 * e + 128) >> 8);
    const int b = clamp255((c + 516 * d + 128) >> 8);
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

void resize_planes(YuvPlanes& p, int width, int height, ChromaFormat format) {
    p.width = width;
    p.height = height;
    if (format == ChromaFormat::yuv420) {
        p.chroma_width = (width + 1) / 2;
        p.chroma_height = (height + 1) / 2;
    } else {
        p.chroma_width = width;
        p.chroma_height = height;
    }
    p.y.assign(std::size_t(width) * height, 0);
    p.u.assign(std::size_t(p.chroma_width) * p.chroma_height, 128);
    p.v.assign(std::size_t(p.chroma_width) * p.chroma_height, 128);
}

void rgb_to_planes(const std::uint32_t* rgb, YuvPlanes& p) {
    const bool full = p.chroma_width == p.width && p.chroma_height == p.height;
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            const Yuv yuv = rgb_to_yuv601(rgb[std::size_t(r) * p.width + c]);
            p.y[std::size_t(r) * p.width + c] = std::uint8_t(yuv.y);
            if (full) {
                p.u[std::size_t(r) * p.width + c] = std::uint8_t(yuv.u);
                p.v[std::size_t(r) * p.width + c] = std::uint8_t(yuv.v);
            }
        }
    if (full) return;
    for (int cr = 0; cr < p.chroma_height; ++cr)
        for (int cc = 0; cc < p.chroma_width; ++cc) {
            int su = 0, sv = 0, n = 0;
            for (int dr = 0; dr < 2; ++dr)
                for (int dc = 0; dc < 2; ++dc) {
                    const int r = 2 * cr + dr, c = 2 * cc + dc;
                    if (r >= p.height || c >= p.width) continue;
                    const Yuv yuv = rgb_to_yuv601(rgb[std::size_t(r) * p.width + c]);
                    su += yuv.u;
                    sv += yuv.v;
                    ++n;
                }
            p.u[std::size_t(cr) * p.chroma_width + cc] = std::uint8_t((su + n / 2) / n);
            p.v[std::size_t(cr) * p.chroma_width + cc] = std::uint8_t((sv + n / 2) / n);
        }
}

void planes_to_rgb(const YuvPlanes& p, std::uint32_t* rgb) {
    const int sx = p.chroma_width == p.width ? 0 : 1;
    const int sy = p.chroma_height == p.height ? 0 : 1;
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            const std::size_t ci = std::size_t(r >> sy) * p.chroma_width + std::size_t(c >> sx);
            rgb[std::size_t(r) * p.width + c] = yuv601_to_rgb(p.y[std::size_t(r) * p.width + c],
                                                              p.u[ci], p.v[ci]);
        }
}

}  // namespace host
