// SPDX-License-Identifier: GPL-2.0-or-later
// The predictive search's fast path: the same decisions as the reference
// path, built once per instruction set so that the block differences inline
// into the search loop. Candidates are kept as bare (dx, dy, kind) triples
// and scored eight at a time: the top rows of all eight first, the rest only
// for those that the top rows leave in the running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/sad.h"
#include "motion/motion_vector.h"
#include "motion/predictive/packed_sad.h"
#include "motion/predictive/predictive_estimator.h"

// Per-estimator working memory of the fast path, created by init.
struct FastScratch {
    alignas(32) std::uint8_t packed[256];  // the current block, rows back to back
    // Per block, whether the record would enter a whole-sample predicted
    // set: of the last field, the coarse field, then this call's field.
    std::uint8_t* moved = nullptr;
};

// Everything one estimate call reads and writes.
struct FastSearchJob {
    const std::uint8_t* cur;
    const std::uint8_t* ref[4];
    int width, height, blocks_across, blocks_down;
    MotionVector* field;
    MotionVector* last_field;
    MotionVector* coarse_field;
    std::uint32_t* random_state;
    std::uint8_t* sub_planes;  // current, then reference, sub_width x sub_height each
    int sub_width, sub_height;
    QualitySteps steps;
    bool half_pixel;
    FastScratch* scratch;
};

using FastSearchFunction = void (*)(const FastSearchJob& job);

void fast_search_c(const FastSearchJob& job);
#if defined(__i386__) || defined(__x86_64__)
void fast_search_sse2(const FastSearchJob& job);
void fast_search_avx2(const FastSearchJob& job);
#endif

// The predictive search's kernel table: the packed differences (which the
// searches inline, and the tests compare) and the fast search built from
// them. predictive_kernels fills it from the C versions up, each instruction
// set to the level overriding its entries; the caller makes sure the CPU has
// the level. The module fills predictive_kernels_selected at registration.
struct PredictiveKernels {
    PackedKernels packed;
    FastSearchFunction fast_search;
};
PredictiveKernels predictive_kernels(CpuLevel level);
extern PredictiveKernels predictive_kernels_selected;
