// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/yuv.h"

#include "host/io/yuv_kernels.h"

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

namespace {

// A block cut by an odd edge: the rounded mean of the pixels it has.
void edge_chroma(const std::uint32_t* const* px, int n, std::uint8_t& u, std::uint8_t& v) {
    int su = 0, sv = 0;
    for (int i = 0; i < n; ++i) {
        const Yuv yuv = rgb_to_yuv601(*px[i]);
        su += yuv.u;
        sv += yuv.v;
    }
    u = std::uint8_t((su + n / 2) / n);
    v = std::uint8_t((sv + n / 2) / n);
}

std::uint8_t luma(std::uint32_t rgb) { return std::uint8_t(rgb_to_yuv601(rgb).y); }

}  // namespace

void full_rows_scalar(const std::uint32_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* u,
                      std::uint8_t* v) {
    for (std::size_t i = 0; i < n; ++i) {
        const Yuv yuv = rgb_to_yuv601(rgb[i]);
        y[i] = std::uint8_t(yuv.y);
        u[i] = std::uint8_t(yuv.u);
        v[i] = std::uint8_t(yuv.v);
    }
}

void halved_rows_scalar(const std::uint32_t* top, const std::uint32_t* bottom, std::size_t n,
                        std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* u,
                        std::uint8_t* v) {
    for (std::size_t i = 0; i < n; ++i) {
        const Yuv a = rgb_to_yuv601(top[2 * i]), b = rgb_to_yuv601(top[2 * i + 1]);
        const Yuv c = rgb_to_yuv601(bottom[2 * i]), d = rgb_to_yuv601(bottom[2 * i + 1]);
        y_top[2 * i] = std::uint8_t(a.y);
        y_top[2 * i + 1] = std::uint8_t(b.y);
        y_bottom[2 * i] = std::uint8_t(c.y);
        y_bottom[2 * i + 1] = std::uint8_t(d.y);
        u[i] = std::uint8_t((a.u + b.u + c.u + d.u + 2) >> 2);
        v[i] = std::uint8_t((a.v + b.v + c.v + d.v + 2) >> 2);
    }
}

void to_rgb_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                   std::size_t n, std::uint32_t* rgb) {
    for (std::size_t i = 0; i < n; ++i) rgb[i] = yuv601_to_rgb(y[i], u[i], v[i]);
}

void to_rgb_halved_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                          std::size_t n, std::uint32_t* rgb) {
    for (std::size_t i = 0; i < n; ++i) rgb[i] = yuv601_to_rgb(y[i], u[i / 2], v[i / 2]);
}

namespace {
const YuvRows yuv_rows_scalar{full_rows_scalar, halved_rows_scalar, to_rgb_scalar,
                              to_rgb_halved_scalar};
}  // namespace

const YuvRows& yuv_rows(CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    if (level == CpuLevel::avx2) return yuv_rows_avx2;
    if (level == CpuLevel::sse2) return yuv_rows_sse2;
#endif
    (void)level;
    return yuv_rows_scalar;
}

const YuvRows& fastest_yuv_rows() {
    static const YuvRows& rows = yuv_rows(detect_cpu_level());
    return rows;
}

void rgb_to_yuv(const std::uint32_t* rgb, int width, int height, int chroma_width,
                int chroma_height, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                const YuvRows& rows) {
    const std::size_t w = std::size_t(width), cw = std::size_t(chroma_width);
    if (chroma_width == width && chroma_height == height) {
        for (int r = 0; r < height; ++r) rows.full(rgb + r * w, w, y + r * w, u + r * w, v + r * w);
        return;
    }
    // Whole 2x2 blocks through the rows; an odd right column or bottom row
    // averages the pixels its blocks have.
    const std::size_t pairs = w / 2;
    for (int cr = 0; cr < height / 2; ++cr) {
        const std::uint32_t* top = rgb + 2 * cr * w;
        const std::uint32_t* bottom = top + w;
        std::uint8_t* y_top = y + 2 * cr * w;
        rows.halved(top, bottom, pairs, y_top, y_top + w, u + cr * cw, v + cr * cw);
        if (w % 2) {
            y_top[w - 1] = luma(top[w - 1]);
            y_top[2 * w - 1] = luma(bottom[w - 1]);
            const std::uint32_t* px[] = {top + w - 1, bottom + w - 1};
            edge_chroma(px, 2, u[cr * cw + cw - 1], v[cr * cw + cw - 1]);
        }
    }
    if (height % 2) {
        const std::size_t cr = std::size_t(height / 2);
        const std::uint32_t* last = rgb + (height - 1) * w;
        for (std::size_t c = 0; c < w; ++c) y[(height - 1) * w + c] = luma(last[c]);
        for (std::size_t cc = 0; cc < cw; ++cc) {
            const std::uint32_t* px[] = {last + 2 * cc, last + 2 * cc + 1};
            edge_chroma(px, 2 * cc + 1 < w ? 2 : 1, u[cr * cw + cc], v[cr * cw + cc]);
        }
    }
}

void rgb_to_planes(const std::uint32_t* rgb, YuvPlanes& p) {
    rgb_to_yuv(rgb, p.width, p.height, p.chroma_width, p.chroma_height, p.y.data(), p.u.data(),
               p.v.data(), fastest_yuv_rows());
}

void yuv_to_rgb(const YuvPlanes& p, std::uint32_t* rgb, const YuvRows& rows) {
    const bool halved = p.chroma_width != p.width;
    const int sy = p.chroma_height == p.height ? 0 : 1;
    const std::size_t w = std::size_t(p.width), cw = std::size_t(p.chroma_width);
    for (int r = 0; r < p.height; ++r) {
        const std::size_t c = std::size_t(r >> sy) * cw;
        (halved ? rows.to_rgb_halved : rows.to_rgb)(p.y.data() + r * w, p.u.data() + c,
                                                    p.v.data() + c, w, rgb + r * w);
    }
}

void planes_to_rgb(const YuvPlanes& p, std::uint32_t* rgb) {
    yuv_to_rgb(p, rgb, fastest_yuv_rows());
}

}  // namespace host
