// The predictive search's fast path: the same decisions as the reference
// path, built once per instruction set so that the block differences inline
// into the search loop. Candidates are kept as bare (dx, dy, kind) triples
// and scored eight at a time: the top rows of all eight first, the rest only
// for those that the top rows leave in the running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/kernels.h"
#include "motion/motion_vector.h"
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

// The search of one level; levels the CPU lacks fall back to the best below.
FastSearchFunction fast_search_for(CpuLevel level);
