// SPDX-License-Identifier: GPL-2.0-or-later
// The candidate generators of the predictive search, shared by the
// reference path (candidates.cpp, whole MotionVector records) and the fast
// path's search of every instruction set (bare vectors). Each generator
// makes its entries through the caller's functions, in the one order the
// search examines them, so that both paths examine the same candidates.
// Everything here is static: each file, whatever its ISA, calls its own copy.
#pragma once

#include <cstdint>

#include "motion/motion_vector.h"

namespace candidate_sets {

// Linear congruential draw: state * 214013 + 2531011 (mod 2^32), result
// (state >> 16) & 32767.
static inline int random_draw(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 32767u);
}

static inline int clamp_to(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Every (h, v) from -reach to reach in steps of step, v outer, without the
// centre: put(h, v) for each; returns how many.
template <class Put>
static inline int grid(int reach, int step, Put put) {
    int n = 0;
    for (int v = -reach; v <= reach; v += step)
        for (int h = -reach; h <= reach; h += step) {
            if (v == 0 && h == 0) continue;
            put(h, v);
            ++n;
        }
    return n;
}

// The 3 x 3 unit steps around (dx, dy), row by row (the centre fifth), each
// component clamped to -32..32: put(dx', dy') for each; returns 9.
template <class Put>
static inline int unit_steps(int dx, int dy, Put put) {
    for (int v = -1; v <= 1; ++v)
        for (int h = -1; h <= 1; ++h) put(clamp_to(dx + h, -32, 32), clamp_to(dy + v, -32, 32));
    return 9;
}

// The predicted set of block idx in a field a blocks across and b down:
// vector(0, 0) (the zero vector), then record(r) for each qualifying 3 x 3
// neighbour r of last_field, coarse_field and (already estimated, so before
// idx) field, then vector(dx, dy) for random vectors up to 15 entries.
// The outer columns never qualify: their neighbourhoods are incomplete.
template <class T, class Record, class Vector>
static inline int neighbourhood(T* dst, int a, int b, int idx, const MotionVector* field,
                                const MotionVector* last_field, const MotionVector* coarse_field,
                                std::uint32_t& random_state, Record record, Vector vector) {
    int n = 0;
    dst[n++] = vector(0, 0);
    const int column = idx % a;
    const int count = a * b;
    for (int row = -1; row <= 1; ++row)
        for (int o = -1; o <= 1; ++o) {
            const int c = column + o;
            const int j = idx + row * a + o;
            if (c < 1 || c > a - 2 || j < 0 || j >= count) continue;
            dst[n++] = record(last_field[j]);
            dst[n++] = record(coarse_field[j]);
            if (j < idx) dst[n++] = record(field[j]);
        }
    while (n < 15) {
        const int dx = random_draw(random_state) % 15 - 7;
        const int dy = random_draw(random_state) % 15 - 7;
        dst[n++] = vector(dx, dy);
    }
    return n;
}

// Seeds of the quarter search of block idx (a blocks across): its own
// record, the block above, the block before, and last_field's record;
// record(r) for each, a split record giving its four quarters instead.
template <class T, class Record>
static inline int quarter_seeds(T* dst, int a, int idx, const MotionVector* field,
                                const MotionVector* last_field, Record record) {
    auto seed = [&](T* at, const MotionVector& r) {
        if (!r.split) {
            at[0] = record(r);
            return 1;
        }
        for (int q = 0; q < 4; ++q) at[q] = record(*r.sub[q]);
        return 4;
    };
    int n = 0;
    dst[n++] = record(field[idx]);
    if (idx > a) n += seed(dst + n, field[idx - a]);
    if (idx > 0) n += seed(dst + n, field[idx - 1]);
    n += seed(dst + n, last_field[idx]);
    return n;
}

}  // namespace candidate_sets
