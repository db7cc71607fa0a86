// SPDX-License-Identifier: GPL-2.0-or-later
// The estimator operations: what the pipeline asks of a motion search. Each
// module picks its table in its export file (Denoising the predictive
// search, Tessfold the exhaustive one) and start keeps it in the working
// state; a table reaches only its own search, so one program may hold both.
// The state argument is the instance's own estimator state (motion history
// and scratch), so instances never share it; an estimator without state
// ignores it.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "motion/motion_vector.h"

struct EstimatorState;
struct WorkerPool;

struct EstimatorOps {
    // Fills the estimator's kernel table for a level the CPU has; called once
    // at registration.
    void (*select_kernels)(CpuLevel level);

    // Called once at start, after the fields exist. False when the estimator
    // could not allocate its state; start then leaves the instance unready.
    bool (*init)(EstimatorState** state, int width, int height, std::uint8_t me_quality);

    // Fills every record of field. All planes are the start of their bordered
    // plane (row 0 of the top border), stride width + 96; refs are by
    // ShiftKind. The estimator may spread its work over the instance's
    // workers (null: none).
    void (*estimate)(EstimatorState* state, WorkerPool* workers, const std::uint8_t* cur,
                     const std::uint8_t* const ref[4], int width, int height, MotionVector* field,
                     std::uint8_t me_quality, bool half_pixel);

    // Both fields of a run call, as estimate against prev_ref into prev_field
    // and then against next_ref into next_field (references by ShiftKind); an
    // estimator may run the two at once where that changes nothing.
    void (*estimate_fields)(EstimatorState* state, WorkerPool* workers, const std::uint8_t* cur,
                            const std::uint8_t* const prev_ref[4],
                            const std::uint8_t* const next_ref[4], int width, int height,
                            MotionVector* prev_field, MotionVector* next_field,
                            std::uint8_t me_quality, bool half_pixel);

    // Whether estimate spreads its work over the workers. When it does not,
    // the caller may keep them busy with other work while it runs.
    bool uses_workers;

    // The frame area that keeps one more of the instance's threads busy
    // enough to pay for it, and the count beyond which a frame gets no
    // faster (0: every usable CPU pays). The default thread count follows.
    int pixels_per_thread;
    int thread_cap;

    // Called once at end, before the fields are released. Nulls *state.
    void (*release)(EstimatorState** state);
};

// The two searches' tables; a module links one of them.
extern const EstimatorOps predictive_estimator;
extern const EstimatorOps exhaustive_estimator;
