// SPDX-License-Identifier: GPL-2.0-or-later
// Exhaustive block search: every displacement from -32 to 31 in both
// directions, on the whole-sample plane and, with half-pixel accuracy, on the
// three half-sample planes; poorly matched blocks are searched again as four
// 8x8 quarters. The result is that of the plain scan in scan order (kind,
// then dy, then dx; a candidate replaces the best only when strictly
// smaller), however the fast search reaches it.
#pragma once

#include <cstdint>

#include "motion/sad.h"
#include "motion/motion_vector.h"

struct WorkerPool;

// All planes are the start of their bordered plane (row 0 of the top
// border), stride width + 96; ref holds the reference planes by ShiftKind.
// Width or height below 1 leaves the field untouched. The blocks are spread
// over the workers (null: all on the calling thread); the field is the same
// for any number of them.
void exhaustive_estimate(const std::uint8_t* cur, const std::uint8_t* const ref[4], int width,
                         int height, MotionVector* field, bool half_pixel,
                         WorkerPool* workers = nullptr);

// Both fields of a frame: prev_field against prev_ref and next_field
// against next_ref, the blocks of both spread over the workers together.
void exhaustive_estimate_both(const std::uint8_t* cur, const std::uint8_t* const prev_ref[4],
                              const std::uint8_t* const next_ref[4], int width, int height,
                              MotionVector* prev_field, MotionVector* next_field, bool half_pixel,
                              WorkerPool* workers);

// The fast search at one CPU level, which the CPU must have.
void exhaustive_estimate_at(CpuLevel level, const std::uint8_t* cur,
                            const std::uint8_t* const ref[4], int width, int height,
                            MotionVector* field, bool half_pixel, WorkerPool* workers = nullptr);

// The plain scan with the given kernels: the definition the fast search
// must reproduce bit for bit.
void exhaustive_estimate_reference(const SadKernels& kernels, const std::uint8_t* cur,
                                   const std::uint8_t* const ref[4], int width, int height,
                                   MotionVector* field, bool half_pixel);

// The block's quarters are searched when its best block error is above this.
constexpr std::int32_t quarter_search_error = 1000;
