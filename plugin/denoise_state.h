// The per-instance record. The host allocates it with the size given in the
// filter definition; the settings come first and survive any number of
// passes, the working fields are valid only between start and end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/motion_vector.h"
#include "common/geometry.h"
#include "common/planes.h"
#include "video/statistics_log.h"

struct EstimatorState;
struct WorkerPool;

constexpr int path_capacity = 50;  // 49 characters and the terminator

struct DenoiseState {
    // Settings.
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

    // Working fields.
    FrameSlot prev;
    PlaneSet comp_prev;
    FrameSlot cur;
    PlaneSet work;
    FrameSlot next;
    PlaneSet comp_next;
    std::int64_t vector_file_offset;  // 64-bit: recordings may pass 2 GiB
    std::int32_t frame_count;
    std::uint8_t shift_direction;
    MotionVector* next_field;
    MotionVector* prev_field;
    PictureGeometry geometry;

    // Owned by the instance from start to end.
    std::uint8_t ready;        // start got every allocation
    void* plane_arena;  // one allocation holding the 45 planes
    EstimatorState* estimator;
    WorkerPool* workers;  // null: everything runs on the calling thread
    // Statistics log totals, per instance so two logging instances never mix.
    LogTotals log_totals;
};

inline std::size_t block_count(const DenoiseState& s) { return block_count(s.geometry); }
