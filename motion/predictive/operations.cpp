// SPDX-License-Identifier: GPL-2.0-or-later
// The predictive search's estimator operations (module Denoising): each
// instance owns one predictive estimator, so two instances never share
// motion history.
#include <new>

#include "motion/estimator.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/predictive_estimator.h"

struct EstimatorState {
    PredictiveEstimator estimator;
};

namespace {

void select_kernels(CpuLevel level) { predictive_kernels_selected = predictive_kernels(level); }

bool init(EstimatorState** state, int width, int height, std::uint8_t) {
    *state = nullptr;
    auto* s = new (std::nothrow) EstimatorState;
    if (!s) return false;
    if (!s->estimator.init(width, height)) {
        delete s;
        return false;
    }
    *state = s;
    return true;
}

// The search is sequential: each block reads the finished records before it.
void estimate(EstimatorState* state, WorkerPool*, const std::uint8_t* cur,
              const std::uint8_t* const ref[4], int width, int height, MotionVector* field,
              std::uint8_t me_quality, bool half_pixel) {
    if (!state) return;
    state->estimator.estimate(cur, ref, width, height, field, me_quality, half_pixel);
}

// The previous direction first: the search carries its history from one
// call into the next.
void estimate_fields(EstimatorState* state, WorkerPool* workers, const std::uint8_t* cur,
                     const std::uint8_t* const prev_ref[4], const std::uint8_t* const next_ref[4],
                     int width, int height, MotionVector* prev_field, MotionVector* next_field,
                     std::uint8_t me_quality, bool half_pixel) {
    estimate(state, workers, cur, prev_ref, width, height, prev_field, me_quality, half_pixel);
    estimate(state, workers, cur, next_ref, width, height, next_field, me_quality, half_pixel);
}

void release(EstimatorState** state) {
    delete *state;
    *state = nullptr;
}

}  // namespace

// The search itself runs on the calling thread; the passes around it share a
// frame out to the workers, and at 720x576 more than four of them only wait
// on each other, at 1080p more than eight.
const EstimatorOps predictive_estimator = {select_kernels, init,   estimate, estimate_fields,
                                           false,          110000, 8,        release};
