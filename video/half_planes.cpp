// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/half_planes.h"

#include <cstring>

#include "video/video_kernels.h"

namespace {

// The in-place passes run the C kernels.
template <class T>
HalfKernels<T> c_kernels();
template <>
HalfKernels<std::uint8_t> c_kernels<std::uint8_t>() {
    return half_kernels8_c();
}
template <>
HalfKernels<std::int16_t> c_kernels<std::int16_t>() {
    return half_kernels16_c();
}

// One horizontal pass over one row of n samples, from in to out.
template <class T>
void row_pass(const HalfKernels<T>& k, T* out, const T* in, int n, bool direction1) {
    if (n < 2) {
        if (n == 1) out[0] = in[0];
        return;
    }
    T* h = out + (direction1 ? 1 : 0);  // where h[0] goes
    if (direction1)
        out[0] = in[0];
    else
        out[n - 1] = in[n - 1];
    k.average(h, in, in + 1, 1);
    if (n > 2) k.average(h + n - 2, in + n - 2, in + n - 1, 1);
    if (n > 3) k.four_tap(h + 1, in, in + 1, in + 2, in + 3, n - 3);
}

// Rows [r0, r1) of one horizontal pass over rows of w samples, from in to out.
template <class T>
void horizontal_pass(const HalfKernels<T>& k, T* out, const T* in, int w, int r0, int r1,
                     bool direction1) {
    for (int r = r0; r < r1; ++r) {
        const std::size_t i = std::size_t(r) * std::size_t(w);
        row_pass(k, out + i, in + i, w, direction1);
    }
}

// Output rows [o0, o1) of one vertical pass over h rows of w samples, from
// in to out.
template <class T>
void vertical_pass(const HalfKernels<T>& k, T* out, const T* in, int w, int h, bool direction1,
                   int o0, int o1) {
    const std::size_t stride = std::size_t(w);
    auto row = [stride](auto* plane, int r) { return plane + std::size_t(r) * stride; };
    const std::size_t row_bytes = stride * sizeof(T);
    // The row that keeps its sample: the first with direction 1, else the last.
    const int kept = h < 2 ? 0 : (direction1 ? 0 : h - 1);
    for (int o = o0; o < o1; ++o) {
        if (o == kept) {
            std::memcpy(row(out, o), row(in, o), row_bytes);
            continue;
        }
        const int a = direction1 ? o - 1 : o;  // h[a] lands on row o
        if (a == 0 || a == h - 2)
            k.average(row(out, o), row(in, a), row(in, a + 1), w);
        else
            k.four_tap(row(out, o), row(in, a - 1), row(in, a), row(in, a + 1), row(in, a + 2), w);
    }
}

template <class T>
void vertical_in_place(T* plane, int w, int h, bool direction1, std::int32_t* scratch) {
    const HalfKernels<T> k = c_kernels<T>();
    const std::size_t stride = std::size_t(w);
    const std::size_t row_bytes = stride * sizeof(T);
    auto row = [plane, stride](int r) { return plane + std::size_t(r) * stride; };
    // Two saved rows: the originals that the rows already written replaced.
    T* saved[2] = {reinterpret_cast<T*>(scratch), reinterpret_cast<T*>(scratch) + stride};
    if (!direction1) {
        // Row a takes h[a]: it needs the original of row a - 1, saved before.
        for (int a = 0; a <= h - 2; ++a) {
            T* orig = saved[a & 1];
            std::memcpy(orig, row(a), row_bytes);
            if (a == 0 || a == h - 2)
                k.average(row(a), orig, row(a + 1), w);
            else
                k.four_tap(row(a), saved[(a - 1) & 1], orig, row(a + 1), row(a + 2), w);
        }
    } else {
        // Row a + 1 takes h[a], bottom up: it needs the original of row a + 2.
        for (int a = h - 2; a >= 0; --a) {
            T* orig = saved[a & 1];
            std::memcpy(orig, row(a + 1), row_bytes);
            if (a == 0 || a == h - 2)
                k.average(row(a + 1), row(a), orig, w);
            else
                k.four_tap(row(a + 1), row(a - 1), row(a), orig, saved[(a + 1) & 1], w);
        }
    }
}

template <class T>
void horizontal_in_place(T* plane, int w, int h, bool direction1, std::int32_t* scratch) {
    const HalfKernels<T> k = c_kernels<T>();
    T* copy = reinterpret_cast<T*>(scratch);
    for (int r = 0; r < h; ++r) {
        T* line = plane + std::size_t(r) * std::size_t(w);
        std::memcpy(copy, line, std::size_t(w) * sizeof(T));
        row_pass(k, line, copy, w, direction1);
    }
}

// Rows [r0, r1) of horizontal_half from whole, vertical_half from whole and
// diagonal_half from vertical_half: the same results as copying whole three
// times and running the passes in place, without the copies. The diagonal
// rows need only the same rows of the vertical result.
template <class T>
void build_planes(const HalfKernels<T>& k, const T* whole, T* vertical, T* horizontal, T* diagonal,
                  int w, int h, bool direction1, int r0, int r1) {
    horizontal_pass(k, horizontal, whole, w, r0, r1, direction1);
    vertical_pass(k, vertical, whole, w, h, direction1, r0, r1);
    horizontal_pass(k, diagonal, vertical, w, r0, r1, direction1);
}

}  // namespace

void half_vertical(std::uint8_t* plane, int w, int h, std::uint8_t direction,
                   std::int32_t* scratch) {
    vertical_in_place(plane, w, h, direction != 0, scratch);
}
void half_vertical(std::int16_t* plane, int w, int h, std::uint8_t direction,
                   std::int32_t* scratch) {
    vertical_in_place(plane, w, h, direction != 0, scratch);
}
void half_horizontal(std::uint8_t* plane, int w, int h, std::uint8_t direction,
                     std::int32_t* scratch) {
    horizontal_in_place(plane, w, h, direction != 0, scratch);
}
void half_horizontal(std::int16_t* plane, int w, int h, std::uint8_t direction,
                     std::int32_t* scratch) {
    horizontal_in_place(plane, w, h, direction != 0, scratch);
}

void build_half_planes(const VideoKernels& k, const PictureGeometry& g, const FrameSlot& slot,
                       std::uint8_t direction, int row_begin, int row_end) {
    const bool d1 = direction != 0;
    // The luma band takes the border rows above (below) the picture along
    // with its first (last) row.
    const int luma_begin = row_begin <= 0 ? 0 : row_begin + BORDER;
    const int luma_end = row_end >= g.height ? g.padded_height : row_end + BORDER;
    build_planes(k.half8, slot.whole.Y, slot.vertical_half.Y, slot.horizontal_half.Y,
                 slot.diagonal_half.Y, g.padded_width, g.padded_height, d1, luma_begin, luma_end);
    build_planes(k.half16, slot.whole.U, slot.vertical_half.U, slot.horizontal_half.U,
                 slot.diagonal_half.U, g.width, g.height, d1, row_begin, row_end);
    build_planes(k.half16, slot.whole.V, slot.vertical_half.V, slot.horizontal_half.V,
                 slot.diagonal_half.V, g.width, g.height, d1, row_begin, row_end);
}
