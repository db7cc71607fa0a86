// SPDX-License-Identifier: GPL-2.0-or-later
// The C level of the video kernel table. The build compiles this file
// without auto-vectorisation: it is the plain reference that the SIMD
// variants are checked against, and what a CPU without SSE2 runs.
#include <cstdlib>

#include "video/denoiser.h"
#include "video/conversion.h"
#include "video/half_planes.h"
#include "video/views.h"

namespace {
inline int red(std::uint32_t p) { return int((p >> 16) & 0xff); }
inline int green(std::uint32_t p) { return int((p >> 8) & 0xff); }
inline int blue(std::uint32_t p) { return int(p & 0xff); }

template <class T>
inline T store(std::int32_t value);
template <>
inline std::uint8_t store<std::uint8_t>(std::int32_t value) {
    return std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}
template <>
inline std::int16_t store<std::int16_t>(std::int32_t value) {
    return std::int16_t(std::uint16_t(std::uint32_t(value) & 0xffffu));
}

template <class T>
void average_c(T* out, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = store<T>((std::int32_t(a[i]) + b[i]) >> 1);
}

template <class T>
void four_tap_c(T* out, const T* m, const T* a, const T* b, const T* p, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = store<T>((5 * (std::int32_t(a[i]) + b[i]) - m[i] - p[i]) >> 3);
}

inline std::uint32_t channel(double value) {
    const int c = int(value);  // truncates toward zero
    return std::uint32_t(c < 0 ? 0 : (c > 255 ? 255 : c));
}
}  // namespace

// Evaluated in exactly this order in double precision; the arguments of the
// integer conversions are never negative, so truncation rounds to nearest.
int rgb_to_y(std::uint32_t p) {
    return int((0.587 * green(p) + 0.299 * red(p)) + 0.114 * blue(p) + 0.5);
}

// The +255.5 / -255 offset keeps the truncated argument positive, so signed
// results round to nearest (halves up) rather than toward zero.
int rgb_to_u(std::uint32_t p) {
    return int(0.436 * blue(p) - (0.289 * green(p) + 0.147 * red(p)) + 255.5) - 255;
}

int rgb_to_v(std::uint32_t p) {
    return int((0.615 * red(p) - 0.515 * green(p)) - 0.1 * blue(p) + 255.5) - 255;
}

void convert_row_c(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u, std::int16_t* v,
                   int n) {
    for (int x = 0; x < n; ++x) {
        const std::uint32_t p = pixels[x];
        y[x] = std::uint8_t(rgb_to_y(p));
        u[x] = std::int16_t(rgb_to_u(p));
        v[x] = std::int16_t(rgb_to_v(p));
    }
}

HalfKernels<std::uint8_t> half_kernels8_c() {
    return {average_c<std::uint8_t>, four_tap_c<std::uint8_t>};
}
HalfKernels<std::int16_t> half_kernels16_c() {
    return {average_c<std::int16_t>, four_tap_c<std::int16_t>};
}

void median_c(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
              const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
              const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
              std::int32_t bound) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t Yp = yp[i], Yc = yc[i], Yn = yn[i];
        const std::int32_t Up = up[i], Uc = uc[i], Un = un[i];
        const std::int32_t Vp = vp[i], Vc = vc[i], Vn = vn[i];
        const std::int32_t d = std::abs(Yp - Yc) + std::abs(Up - Uc) + std::abs(Vp - Vc) +
                               std::abs(Yc - Yn) + std::abs(Uc - Un) + std::abs(Vc - Vn);
        if (d >= bound) continue;
        // 0 current, 1 previous, 2 next.
        int from;
        if (Yp < Yc)
            from = Yc < Yn ? 0 : (Yp <= Yn ? 2 : 1);
        else
            from = Yc > Yn ? 0 : (Yp >= Yn ? 2 : 1);
        if (from == 1) {
            yc[i] = std::uint8_t(Yp), uc[i] = std::int16_t(Up), vc[i] = std::int16_t(Vp);
        } else if (from == 2) {
            yc[i] = std::uint8_t(Yn), uc[i] = std::int16_t(Un), vc[i] = std::int16_t(Vn);
        }
    }
}

std::uint32_t yuv_to_rgb(int y, int u, int v) {
    const double Y = y, U = u, V = v;
    const std::uint32_t r = channel((V * 1.14 + Y) + 0.5);
    const std::uint32_t g = channel(((Y - U * 0.395) - V * 0.581) + 0.5);
    const std::uint32_t b = channel((U * 2.032 + Y) + 0.5);
    return (r << 16) | (g << 8) | b;
}

void view_row_c(const std::uint8_t* y, const std::int16_t* u, const std::int16_t* v,
                std::uint32_t* out, int n) {
    for (int j = 0; j < n; ++j) out[j] = yuv_to_rgb(y[j], u[j], v[j]);
}
