// SPDX-License-Identifier: GPL-2.0-or-later
// The frame pipeline: one frame per run call through the three-slot store.
// It works on plain pixels and reports what happened; the plug-in wraps it
// in the editor's callbacks and turns the results into the editor's errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/geometry.h"
#include "common/planes.h"
#include "motion/motion_vector.h"
#include "video/statistics_log.h"
#include "video/views.h"

struct EstimatorOps;
struct EstimatorState;
struct WorkerPool;

constexpr int path_capacity = 50;  // 49 characters and the terminator

// The settings. They survive any number of passes; the record that holds
// them lays them out in this order.
struct PipelineSettings {
    std::uint8_t show_compensated;
    std::uint8_t show_compensated_next;
    std::uint8_t draw_nothing;
    std::uint8_t show_source;
    std::uint8_t show_denoised;
    std::uint8_t write_log;
    char log_path[path_capacity];
    std::uint8_t use_vector_file;
    char vector_path[path_capacity];
    std::uint8_t read_vectors;
    std::uint8_t me_quality;
    std::uint8_t half_pixel;
    std::int32_t denoise_strength;
};

// The working state, valid only between start and end.
struct PipelineState {
    FrameSlot prev;
    PlaneSet comp_prev;
    FrameSlot cur;
    PlaneSet work;
    FrameSlot next;
    PlaneSet comp_next;
    std::int64_t vector_file_offset;  // 64-bit: recordings may pass 2 GiB
    std::int32_t frame_count;
    std::uint8_t shift_direction;  // never written: whatever the record held
    MotionVector* next_field;
    MotionVector* prev_field;
    PictureGeometry geometry;

    // Owned by the pass from start to end.
    std::uint8_t ready;  // start got every allocation
    void* plane_arena;   // one allocation holding the 45 planes
    const EstimatorOps* estimator_ops;
    EstimatorState* estimator;
    WorkerPool* workers;  // null: everything runs on the calling thread
    // Statistics log totals, per instance so two logging instances never mix.
    LogTotals log_totals;
};

inline std::size_t block_count(const PipelineState& s) { return block_count(s.geometry); }

// What one run call did. Every failure leaves the call at once.
enum class RunResult {
    done,
    unready,              // start could not allocate
    vector_read_failed,   // replay: the file holds no further fields
    vector_write_failed,  // recording: a field could not be appended
};

// Start of a pass for a width x height picture: the geometry, the frame
// store, both fields, the estimator of ops and a pool of threads threads
// (1 or less: none beside the calling thread). False when something could not be
// allocated or the picture does not fit: state then holds nothing and stays
// unready until the next start.
bool pipeline_start(PipelineState& state, const PipelineSettings& settings, const EstimatorOps& ops,
                    int width, int height, int threads);

// One frame: src is the new source frame, dst the output frame, both with
// rows pitch bytes apart; source_frame is the editor's frame number, for the
// log. A replayed header may change settings.half_pixel.
RunResult pipeline_run(PipelineState& state, PipelineSettings& settings, const std::uint32_t* src,
                       std::uint32_t* dst, std::ptrdiff_t pitch, std::int64_t source_frame);

// Releases everything start took; the state is unready afterwards.
void pipeline_end(PipelineState& state);

// What the view flags show, the first of compensated, compensated next and
// denoised taking precedence.
OutputView output_view(const PipelineSettings& settings, const PipelineState& state);

void estimate_fields(PipelineState& state, const PipelineSettings& settings);
void rotate_slots(PipelineState& state);
