// Module Tessfold's estimator entries: the exhaustive search, which keeps no
// state between calls.
#include "motion/estimator.h"
#include "motion/exhaustive/exhaustive.h"
#include "motion/exhaustive/search.h"

void me_select_kernels(CpuLevel level) {
    exhaustive::searches_selected = exhaustive::searches(level);
}

bool me_init(EstimatorState** state, int, int, std::uint8_t) {
    *state = nullptr;
    return true;
}

// The exhaustive search has no quality setting.
void me_estimate(EstimatorState*, WorkerPool* workers, const std::uint8_t* cur,
                 const std::uint8_t* ref0, const std::uint8_t* ref1, const std::uint8_t* ref2,
                 const std::uint8_t* ref3, int width, int height, MotionVector* field,
                 std::uint8_t, bool half_pixel) {
    const std::uint8_t* const ref[4] = {ref0, ref1, ref2, ref3};
    exhaustive_estimate(cur, ref, width, height, field, half_pixel, workers);
}

// The two searches are independent: their blocks share the workers.
void me_estimate_fields(EstimatorState*, WorkerPool* workers, const std::uint8_t* cur,
                        const std::uint8_t* const prev_ref[4],
                        const std::uint8_t* const next_ref[4], int width, int height,
                        MotionVector* prev_field, MotionVector* next_field,
                        std::uint8_t, bool half_pixel) {
    exhaustive_estimate_both(cur, prev_ref, next_ref, width, height, prev_field, next_field,
                             half_pixel, workers);
}

bool me_uses_workers() { return true; }

void me_release(EstimatorState** state) { *state = nullptr; }
