// Module Denoising's estimator entries: each instance owns one predictive
// estimator, so two instances never share motion history.
#include <new>

#include "motion/estimator.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/predictive_estimator.h"

struct EstimatorState {
    PredictiveEstimator estimator;
};

void me_select_kernels(CpuLevel level) { predictive_kernels_selected = predictive_kernels(level); }

bool me_init(EstimatorState** state, int width, int height, std::uint8_t) {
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
void me_estimate(EstimatorState* state, WorkerPool*, const std::uint8_t* cur,
                 const std::uint8_t* ref0, const std::uint8_t* ref1, const std::uint8_t* ref2,
                 const std::uint8_t* ref3, int width, int height, MotionVector* field,
                 std::uint8_t me_quality, bool half_pixel) {
    if (!state) return;
    const std::uint8_t* const refs[4] = {ref0, ref1, ref2, ref3};
    state->estimator.estimate(cur, refs, width, height, field, me_quality, half_pixel);
}

// The previous direction first: the search carries its history from one
// call into the next.
void me_estimate_fields(EstimatorState* state, WorkerPool* workers, const std::uint8_t* cur,
                        const std::uint8_t* const prev_ref[4],
                        const std::uint8_t* const next_ref[4], int width, int height,
                        MotionVector* prev_field, MotionVector* next_field,
                        std::uint8_t me_quality, bool half_pixel) {
    me_estimate(state, workers, cur, prev_ref[0], prev_ref[1], prev_ref[2], prev_ref[3], width,
                height, prev_field, me_quality, half_pixel);
    me_estimate(state, workers, cur, next_ref[0], next_ref[1], next_ref[2], next_ref[3], width,
                height, next_field, me_quality, half_pixel);
}

bool me_uses_workers() { return false; }

void me_release(EstimatorState** state) {
    delete *state;
    *state = nullptr;
}
