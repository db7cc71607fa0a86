// The three estimator entries. Each module links one estimator behind them:
// Denoising the predictive search, Tessfold the exhaustive one. The state
// argument is the instance's own estimator state (motion history and
// scratch), so instances never share it; an estimator without state ignores it.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "motion/motion_vector.h"

struct EstimatorState;
struct WorkerPool;

// Fills the estimator's kernel table for a level the CPU has; called once at
// registration.
void me_select_kernels(CpuLevel level);

// Called once at start, after the fields exist. False when the estimator
// could not allocate its state; start then leaves the instance unready.
bool me_init(EstimatorState** state, int width, int height, std::uint8_t me_quality);

// Fills every record of field. All planes are the start of their bordered
// plane (row 0 of the top border), stride width + 96; refs are by ShiftKind.
// The estimator may spread its work over the instance's workers (null: none).
void me_estimate(EstimatorState* state, WorkerPool* workers, const std::uint8_t* cur,
                 const std::uint8_t* ref0, const std::uint8_t* ref1, const std::uint8_t* ref2,
                 const std::uint8_t* ref3, int width, int height, MotionVector* field,
                 std::uint8_t me_quality, bool half_pixel);

// Both fields of a run call, as me_estimate against prev_ref into
// prev_field and then against next_ref into next_field (references by
// ShiftKind); an estimator may run the two at once where that changes
// nothing.
void me_estimate_fields(EstimatorState* state, WorkerPool* workers, const std::uint8_t* cur,
                        const std::uint8_t* const prev_ref[4],
                        const std::uint8_t* const next_ref[4], int width, int height,
                        MotionVector* prev_field, MotionVector* next_field,
                        std::uint8_t me_quality, bool half_pixel);

// Whether me_estimate spreads its work over the workers. When it does not,
// the caller may keep them busy with other work while it runs.
bool me_uses_workers();

// Called once at end, before the fields are released. Nulls *state.
void me_release(EstimatorState** state);
