#include "video/compensation.h"

#include <cassert>
#include <cstring>

#include "plugin/denoise_state.h"

namespace {

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A displacement limited to [-extent, extent]: for positions inside the
// picture this clamps to the same samples as the full value, and position
// plus displacement can no longer overflow, whatever a replayed field holds.
inline int limited(std::int32_t d, int extent) { return clamp(d, -extent, extent); }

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

// Copies the rectangle of columns [j0, j1) and rows [i0, i1) of the output
// from the reference moved by v.
void copy_area(const DenoiseState& s, const FrameSlot& ref, const MotionVector& v, PlaneSet& out,
               int j0, int j1, int i0, int i1) {
    assert(v.kind >= kind_whole && v.kind <= kind_diagonal_half);
    const PlaneSet& from = plane_of_kind(ref, v.kind);
    const int w = s.width, h = s.height, pw = s.padded_width;
    const int dx = limited(v.dx, w), dy = limited(v.dy, h);
    const int x0 = j0 + dx, x1 = j1 - 1 + dx;
    const bool inside = x0 >= 0 && x1 <= w - 1;
    const std::size_t n = std::size_t(j1 - j0);
    for (int i = i0; i < i1; ++i) {
        const int y = clamp(i + dy, 0, h - 1);
        const std::uint8_t* fy = from.Y + std::size_t(y + BORDER) * pw + BORDER;
        const std::size_t src = std::size_t(y) * w, dst = std::size_t(i) * w + j0;
        const std::int16_t* fu = from.U + src;
        const std::int16_t* fv = from.V + src;
        if (inside) {
            copy_run(out.Y + dst, fy + x0, n);
            copy_run(out.U + dst, fu + x0, n);
            copy_run(out.V + dst, fv + x0, n);
            continue;
        }
        for (int j = j0; j < j1; ++j) {
            const int x = clamp(j + dx, 0, w - 1);
            const std::size_t o = std::size_t(i) * w + j;
            out.Y[o] = fy[x];
            out.U[o] = fu[x];
            out.V[o] = fv[x];
        }
    }
}

void compensate(const DenoiseState& s, const MotionVector* field, const FrameSlot& ref,
                PlaneSet& out) {
    for (int by = 0; by < s.blocks_down; ++by) {
        const int i0 = by * 16, i1 = i0 + 16 < s.height ? i0 + 16 : s.height;
        for (int bx = 0; bx < s.blocks_across; ++bx) {
            const int j0 = bx * 16, j1 = j0 + 16 < s.width ? j0 + 16 : s.width;
            const MotionVector& block = field[std::size_t(by) * s.blocks_across + bx];
            if (!block.split) {
                copy_area(s, ref, block, out, j0, j1, i0, i1);
                continue;
            }
            // Quarters are absolute vectors; a cut block keeps its quarter
            // boundaries at 8 samples from the block's corner.
            for (int q = 0; q < 4; ++q) {
                const int qj0 = j0 + 8 * (q & 1), qi0 = i0 + 8 * (q >> 1);
                const int qj1 = qj0 + 8 < j1 ? qj0 + 8 : j1, qi1 = qi0 + 8 < i1 ? qi0 + 8 : i1;
                if (qj0 >= qj1 || qi0 >= qi1) continue;
                assert(block.sub[q] != nullptr);
                copy_area(s, ref, *block.sub[q], out, qj0, qj1, qi0, qi1);
            }
        }
    }
}

}  // namespace

void compensate_frames(DenoiseState& s) {
    compensate(s, s.prev_field, s.prev, s.comp_prev);
    compensate(s, s.next_field, s.next, s.comp_next);
}
