// SPDX-License-Identifier: GPL-2.0-or-later
// Candidate sets of the predictive search. Each generator writes whole
// MotionVector records into consecutive slots from dst and returns how many
// it wrote; the search then examines a run of slots. Records copied from a
// field keep their quarter references, but the list never owns or follows
// them.
#pragma once

#include <cstdint>

#include "motion/motion_vector.h"
#include "motion/predictive/candidate_sets.h"
#include "common/planes.h"

// The most slots a step uses: the pre-pass's zero vector and its 80-grid.
// The others use fewer: the predicted set with the coarse vector at most
// 24, the quarter search's seeds (at most 13) with its unit and half steps
// 30.
constexpr int candidate_capacity = 81;

struct CandidateList {
    MotionVector slot[candidate_capacity];
};

// The record every candidate set starts from: (0, 0), kind 0, unsplit.
constexpr MotionVector zero_vector() {
    return MotionVector{0, 0, 0, 0, 0, {nullptr, nullptr, nullptr, nullptr}};
}

using candidate_sets::random_draw;

// Every (dx + h, dy + v) for v, then h, from -reach to reach in steps of
// step, without the centre itself. kind is left as the slot held it.
int grid_candidates(MotionVector* dst, const MotionVector& centre, int reach, int step);

// The 3 x 3 unit steps around source (its own position fifth), components
// clamped to -32..32, each with the source's kind.
int unit_step_candidates(MotionVector* dst, const MotionVector& source);

// Offsets and plane of the eight half-sample neighbours, in their order. With
// the half sample of each pair stored at its lower index, (0, 0) on the
// horizontal plane stands for (+1/2, 0), (-1, 0) on it for (-1/2, 0), and so
// on.
struct HalfStep {
    int dx, dy, kind;
};
constexpr HalfStep half_steps[8] = {
    {0, 0, kind_horizontal_half}, {0, 0, kind_diagonal_half},    {0, 0, kind_vertical_half},
    {-1, 0, kind_diagonal_half},  {-1, 0, kind_horizontal_half}, {-1, -1, kind_diagonal_half},
    {0, -1, kind_vertical_half},  {0, -1, kind_diagonal_half},
};

// The eight half-sample neighbours of source's whole-sample position.
int half_sample_candidates(MotionVector* dst, const MotionVector& source);

// The predicted set of block idx in a field a blocks across and b down: the
// zero vector, then for each qualifying 3 x 3 neighbour last_field, coarse
// and (already estimated) field, filled up to 15 with random vectors.
int neighbourhood_candidates(MotionVector* dst, int a, int b, int idx, const MotionVector* field,
                             const MotionVector* last_field, const MotionVector* coarse_field,
                             std::uint32_t& random_state);

// Seeds of the quarter search of block idx: its own record, the block above,
// the block before, and last_field's record; split records give their four
// quarters instead.
int quarter_seed_candidates(MotionVector* dst, int a, int idx, const MotionVector* field,
                            const MotionVector* last_field);

// Keeps the top-left sample of every f x f cell of a w x h plane: the
// destination holds (h >> s) rows of (w >> s) samples, f = 2^s.
void subsample_plane(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int f);
