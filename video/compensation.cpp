// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/compensation.h"

#include <cassert>
#include <cstring>

#include "common/geometry.h"
#include "motion/motion_vector.h"

namespace {

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A displacement limited to [-extent, extent]: for positions inside the
// picture this clamps to the same samples as the full value, and position
// plus displacement can no longer overflow, whatever a replayed field holds.
inline int limited(std::int32_t d, int extent) { return clamp(d, -extent, extent); }

// Columns [j0, j0 + n) of one band of rows, all moved by one vector: a whole
// block, or the left or right quarter of a split block's top or bottom half.
struct Run {
    const std::uint8_t* Y;  // row 0, column 0 of the reference plane of its kind
    const std::int16_t* U;
    const std::int16_t* V;
    int j0, n, dx, dy;
    bool inside;  // every column moved stays in the picture
};

// Blocks per chunk: the rows of a chunk are written one after another, so
// the output streams through memory while the runs stay on the stack.
constexpr int chunk_blocks = 32;

Run make_run(const PictureGeometry& g, const FrameSlot& ref, const MotionVector& v, int j0,
             int j1) {
    assert(v.kind >= kind_whole && v.kind <= kind_diagonal_half);
    const PlaneSet& from = plane_of_kind(ref, v.kind);
    const int w = g.width;
    Run r;
    r.Y = from.Y + std::size_t(BORDER) * std::size_t(g.padded_width) + BORDER;
    r.U = from.U;
    r.V = from.V;
    r.j0 = j0;
    r.n = j1 - j0;
    r.dx = limited(v.dx, w);
    r.dy = limited(v.dy, g.height);
    r.inside = j0 + r.dx >= 0 && j1 - 1 + r.dx <= w - 1;
    return r;
}

// Whole blocks and quarters get fixed-size copies the compiler inlines.
template <class T>
inline void copy_run(T* to, const T* from, std::size_t n) {
    if (n == 16)
        std::memcpy(to, from, 16 * sizeof(T));
    else if (n == 8)
        std::memcpy(to, from, 8 * sizeof(T));
    else
        std::memcpy(to, from, n * sizeof(T));
}

// Output row i of one run.
inline void copy_run_row(const PictureGeometry& g, const Run& r, int i, std::uint8_t* Y,
                         std::int16_t* U, std::int16_t* V) {
    const int w = g.width;
    const int y = clamp(i + r.dy, 0, g.height - 1);
    const std::size_t luma_row = std::size_t(y) * std::size_t(g.padded_width);
    const std::size_t chroma_row = std::size_t(y) * std::size_t(w);
    const std::size_t dst = std::size_t(i) * std::size_t(w) + std::size_t(r.j0);
    if (r.inside) {
        const std::size_t x0 = std::size_t(r.j0 + r.dx), n = std::size_t(r.n);
        copy_run(Y + dst, r.Y + luma_row + x0, n);
        copy_run(U + dst, r.U + chroma_row + x0, n);
        copy_run(V + dst, r.V + chroma_row + x0, n);
        return;
    }
    for (int k = 0; k < r.n; ++k) {
        const std::size_t x = std::size_t(clamp(r.j0 + k + r.dx, 0, w - 1));
        Y[dst + std::size_t(k)] = r.Y[luma_row + x];
        U[dst + std::size_t(k)] = r.U[chroma_row + x];
        V[dst + std::size_t(k)] = r.V[chroma_row + x];
    }
}

}  // namespace

void compensate(const PictureGeometry& g, const MotionVector* field, const FrameSlot& ref,
                const PlaneSet& out, int row_begin, int row_end) {
    std::uint8_t* const Y = out.Y;
    std::int16_t* const U = out.U;
    std::int16_t* const V = out.V;
    // Per chunk and half band (rows 0..7 and 8..15 of the blocks): up to two
    // runs per block.
    Run runs[2][2 * chunk_blocks];
    if (row_begin >= row_end) return;
    for (int by = row_begin >> 4; by <= (row_end - 1) >> 4; ++by) {
        const int i0 = by * 16, i1 = i0 + 16 < row_end ? i0 + 16 : row_end;
        for (int c0 = 0; c0 < g.blocks_across; c0 += chunk_blocks) {
            const int c1 = c0 + chunk_blocks < g.blocks_across ? c0 + chunk_blocks
                                                               : g.blocks_across;
            int count[2] = {0, 0};
            for (int bx = c0; bx < c1; ++bx) {
                const int j0 = bx * 16, j1 = j0 + 16 < g.width ? j0 + 16 : g.width;
                const MotionVector& block = field[std::size_t(by) * g.blocks_across + bx];
                if (!block.split) {
                    const Run whole = make_run(g, ref, block, j0, j1);
                    runs[0][count[0]++] = whole;
                    runs[1][count[1]++] = whole;
                    continue;
                }
                // Quarters are absolute vectors; a cut block keeps its quarter
                // boundaries at 8 samples from the block's corner.
                for (int q = 0; q < 4; ++q) {
                    const int qj0 = j0 + 8 * (q & 1), qj1 = qj0 + 8 < j1 ? qj0 + 8 : j1;
                    if (qj0 >= qj1) continue;
                    assert(block.sub[q] != nullptr);
                    const int half = q >> 1;
                    runs[half][count[half]++] = make_run(g, ref, *block.sub[q], qj0, qj1);
                }
            }
            for (int i = i0 > row_begin ? i0 : row_begin; i < i1; ++i) {
                const int half = i - i0 >= 8 ? 1 : 0;
                for (int k = 0; k < count[half]; ++k) copy_run_row(g, runs[half][k], i, Y, U, V);
            }
        }
    }
}
