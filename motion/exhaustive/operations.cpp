// SPDX-License-Identifier: GPL-2.0-or-later
// The exhaustive search's estimator operations (module Tessfold): a search
// that keeps no state between calls.
#include "motion/estimator.h"
#include "motion/exhaustive/exhaustive.h"
#include "motion/exhaustive/search.h"

namespace {

void select_kernels(CpuLevel level) { exhaustive::searches_selected = exhaustive::searches(level); }

bool init(EstimatorState** state, int, int, std::uint8_t) {
    *state = nullptr;
    return true;
}

// The exhaustive search has no quality setting.
void estimate(EstimatorState*, WorkerPool* workers, const std::uint8_t* cur,
              const std::uint8_t* const ref[4], int width, int height, MotionVector* field,
              std::uint8_t, bool half_pixel) {
    exhaustive_estimate(cur, ref, width, height, field, half_pixel, workers);
}

// The two searches are independent: their blocks share the workers.
void estimate_fields(EstimatorState*, WorkerPool* workers, const std::uint8_t* cur,
                     const std::uint8_t* const prev_ref[4], const std::uint8_t* const next_ref[4],
                     int width, int height, MotionVector* prev_field, MotionVector* next_field,
                     std::uint8_t, bool half_pixel) {
    exhaustive_estimate_both(cur, prev_ref, next_ref, width, height, prev_field, next_field,
                             half_pixel, workers);
}

void release(EstimatorState** state) { *state = nullptr; }

}  // namespace

const EstimatorOps exhaustive_estimator = {select_kernels, init, estimate, estimate_fields,
                                           true,           0,    0,        release};
