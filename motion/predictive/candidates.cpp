// SPDX-License-Identifier: GPL-2.0-or-later
#include "motion/predictive/candidates.h"

#include <cstddef>

// centre is read again for every slot, so it must not lie in one being written. Reach 8 in steps
// of 2 gives 9 * 9 - 1 = 80 slots.
int grid_candidates(MotionVector* dst, const MotionVector& centre, int reach, int step) {
    return candidate_sets::grid(reach, step, [&, n = 0](int h, int v) mutable {
        dst[n].dx = centre.dx + h;
        dst[n].dy = centre.dy + v;
        ++n;
    });
}

int unit_step_candidates(MotionVector* dst, const MotionVector& source) {
    return candidate_sets::unit_steps(source.dx, source.dy, [&, n = 0](int dx, int dy) mutable {
        MotionVector& c = dst[n++];
        c = source;
        c.dx = dx;
        c.dy = dy;
    });
}

// source must lie outside the eight slots, as it is read again for each. Its own kind is replaced:
// (3, -2) puts (2, -3) on the diagonal plane in slot 5.
int half_sample_candidates(MotionVector* dst, const MotionVector& source) {
    for (int i = 0; i < 8; ++i) {
        MotionVector& c = dst[i];
        c = source;
        c.dx = source.dx + half_steps[i].dx;
        c.dy = source.dy + half_steps[i].dy;
        c.kind = half_steps[i].kind;
    }
    return 8;
}

namespace {
MotionVector record_of(const MotionVector& r) { return r; }
MotionVector vector_of(int dx, int dy) {
    MotionVector c = zero_vector();
    c.dx = dx;
    c.dy = dy;
    return c;
}
}  // namespace

// Writes at most 1 + 9 * 2 + 4 = 23 slots; each random filler advances random_state by two draws.
int neighbourhood_candidates(MotionVector* dst, int a, int b, int idx, const MotionVector* field,
                             const MotionVector* last_field, const MotionVector* coarse_field,
                             std::uint32_t& random_state) {
    return candidate_sets::neighbourhood(dst, a, b, idx, field, last_field, coarse_field,
                                         random_state, record_of, vector_of);
}

int quarter_seed_candidates(MotionVector* dst, int a, int idx, const MotionVector* field,
                            const MotionVector* last_field) {
    return candidate_sets::quarter_seeds(dst, a, idx, field, last_field, record_of);
}

void subsample_plane(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int f) {
    // s is log2 of f rounded down: 4 gives 2, and 6 also gives 2.
    int s = 0;
    while ((f >> (s + 1)) > 0) ++s;
    const int dw = w >> s, dh = h >> s;
    for (int i = 0; i < dh; ++i) {
        const std::uint8_t* row = src + (std::size_t(i) << s) * std::size_t(w);
        std::uint8_t* out = dst + std::size_t(i) * std::size_t(dw);
        for (int k = 0; k < dw; ++k) out[k] = row[std::size_t(k) << s];
    }
}
