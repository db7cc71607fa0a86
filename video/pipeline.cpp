// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/pipeline.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/workers.h"
#include "motion/estimator.h"
#include "video/compensation.h"
#include "video/conversion.h"
#include "video/denoiser.h"
#include "video/frame_store.h"
#include "video/half_planes.h"
#include "video/statistics_log.h"
#include "video/vector_file.h"
#include "video/video_kernels.h"
#include "video/views.h"

namespace {
void copy_whole(const PipelineState& s, const PlaneSet& from, const PlaneSet& to) {
    std::memcpy(to.Y, from.Y, std::size_t(s.geometry.padded_size));
    std::memcpy(to.U, from.U, std::size_t(s.geometry.plane_size) * sizeof(std::int16_t));
    std::memcpy(to.V, from.V, std::size_t(s.geometry.plane_size) * sizeof(std::int16_t));
}

// The previous direction (against prev into prev_field) or the next one.
void estimate_field(PipelineState& s, const PipelineSettings& settings, bool next_direction) {
    const FrameSlot& ref = next_direction ? s.next : s.prev;
    const std::uint8_t* const refs[4] = {ref.whole.Y, ref.vertical_half.Y, ref.horizontal_half.Y,
                                         ref.diagonal_half.Y};
    s.estimator_ops->estimate(s.estimator, s.workers, s.cur.whole.Y, refs, s.geometry.width,
                              s.geometry.height, next_direction ? s.next_field : s.prev_field,
                              settings.me_quality, settings.half_pixel != 0);
}

// The full-frame passes run in bands of picture rows: a band reads what the
// pass reads for those rows alone, so the bands give the whole pass. Two
// bands per thread let a thread that falls behind be helped out. On one
// thread the one band is the whole frame.
// No band is empty: a band at the top or bottom also writes the border rows
// there, which an empty band beside it would write again.
int band_count(const PipelineState& s) {
    const int threads = thread_count(s.workers);
    const int bands = threads == 1 ? 1 : 2 * threads;
    return bands < s.geometry.height ? bands : s.geometry.height;
}

// pass(row_begin, row_end) over every band, on the calling thread and the
// workers; with side, the calling thread runs side() first.
template <class Pass, class Side>
void in_bands_beside(const PipelineState& s, Pass&& pass, Side&& side) {
    const int bands = band_count(s);
    for_each_item_beside(
        s.workers, bands,
        [&](int b) {
            const RowBand rows = row_band(s.geometry.height, bands, b);
            pass(rows.begin, rows.end);
        },
        side);
}
template <class Pass>
void in_bands(const PipelineState& s, Pass&& pass) {
    in_bands_beside(s, pass, [] {});
}

// Conversion and both fields by an estimator that keeps to the calling
// thread, after the first call of a pass. The workers meanwhile do what
// does not depend on its result: the conversion of the new frame (the
// previous direction reads only prev and cur), the next slot's half-sample
// planes, and, unless the fields are still to be recorded, the previous
// direction's compensation while the next direction is estimated.
void convert_and_estimate(PipelineState& s, const PipelineSettings& settings,
                          const std::uint32_t* src, std::ptrdiff_t pitch,
                          bool overlap_compensation) {
    const VideoKernels& k = video_kernels_selected;
    const PictureGeometry& g = s.geometry;
    auto convert = [&](int r0, int r1) { convert_frame(k, g, src, pitch, s.next.whole, r0, r1); };
    auto estimate_prev = [&] { estimate_field(s, settings, false); };
    if (settings.half_pixel) {
        in_bands(s, [&](int r0, int r1) {
            convert(r0, r1);
            build_half_planes(k, g, s.prev, s.shift_direction, r0, r1);
        });
        in_bands_beside(
            s, [&](int r0, int r1) { build_half_planes(k, g, s.next, s.shift_direction, r0, r1); },
            estimate_prev);
    } else {
        in_bands_beside(s, convert, estimate_prev);
    }
    if (overlap_compensation)
        in_bands_beside(
            s, [&](int r0, int r1) { compensate(g, s.prev_field, s.prev, s.comp_prev, r0, r1); },
            [&] { estimate_field(s, settings, true); });
    else
        estimate_field(s, settings, true);
}
}  // namespace

OutputView output_view(const PipelineSettings& settings, const PipelineState& s) {
    ViewPlanes planes = ViewPlanes::none;
    if (settings.show_compensated)
        planes = ViewPlanes::compensated;
    else if (settings.show_compensated_next)
        planes = ViewPlanes::compensated_next;
    else if (settings.show_denoised)
        planes = ViewPlanes::denoised;
    return OutputView{settings.show_source != 0,
                      planes,
                      s.comp_prev,
                      s.comp_next,
                      s.work,
                      s.prev_field,
                      s.next_field};
}

void estimate_fields(PipelineState& s, const PipelineSettings& settings) {
    auto refs = [](const FrameSlot& slot) {
        return std::array<const std::uint8_t*, 4>{slot.whole.Y, slot.vertical_half.Y,
                                                  slot.horizontal_half.Y, slot.diagonal_half.Y};
    };
    const auto prev = refs(s.prev), next = refs(s.next);
    s.estimator_ops->estimate_fields(s.estimator, s.workers, s.cur.whole.Y, prev.data(),
                                     next.data(), s.geometry.width, s.geometry.height, s.prev_field,
                                     s.next_field, settings.me_quality, settings.half_pixel != 0);
}

void rotate_slots(PipelineState& s) {
    FrameSlot old_prev = s.prev;
    s.prev = s.cur;
    s.cur = s.next;
    s.next = old_prev;
}

bool pipeline_start(PipelineState& s, const PipelineSettings& settings, const EstimatorOps& ops,
                    int width, int height, int threads) {
    s.ready = 0;
    s.plane_arena = nullptr;
    s.estimator_ops = &ops;
    s.estimator = nullptr;
    s.workers = nullptr;
    s.prev_field = s.next_field = nullptr;
    s.frame_count = 0;
    s.vector_file_offset = 0;
    s.log_totals = {};

    // The geometry is kept in 32-bit fields: refuse what does not fit.
    if (!picture_geometry(width, height, s.geometry)) return false;
    s.plane_arena = allocate_frame_store(
        s.geometry, {&s.prev, &s.comp_prev, &s.cur, &s.work, &s.next, &s.comp_next});
    if (!s.plane_arena) return false;
    s.workers = create_workers(threads);

    s.prev_field = create_field(block_count(s));
    s.next_field = create_field(block_count(s));
    if (!s.prev_field || !s.next_field ||
        !ops.init(&s.estimator, width, height, settings.me_quality)) {
        pipeline_end(s);
        return false;
    }
    s.ready = 1;
    return true;
}

void pipeline_end(PipelineState& s) {
    if (s.estimator_ops) s.estimator_ops->release(&s.estimator);
    release_workers(s.workers);
    s.workers = nullptr;
    release_field(s.prev_field, block_count(s));
    release_field(s.next_field, block_count(s));
    s.prev_field = s.next_field = nullptr;
    std::free(s.plane_arena);
    s.plane_arena = nullptr;
    s.prev = s.cur = s.next = FrameSlot{};
    s.comp_prev = s.work = s.comp_next = PlaneSet{};
    s.ready = 0;
}

RunResult pipeline_run(PipelineState& s, PipelineSettings& settings, const std::uint32_t* src,
                       std::uint32_t* dst, std::ptrdiff_t pitch, std::int64_t source_frame) {
    if (!s.ready) return RunResult::unready;
    const bool use_file = settings.use_vector_file != 0;
    const bool replay = use_file && settings.read_vectors != 0;
    const VideoKernels& k = video_kernels_selected;
    const PictureGeometry& g = s.geometry;

    // After the first call of a pass, a search that keeps to this thread
    // overlaps with the passes that do not depend on it.
    const bool overlap = s.workers && !s.estimator_ops->uses_workers && s.frame_count > 0 &&
                         !replay;
    // Recording: no compensation before both fields are safely written.
    const bool overlap_compensation = overlap && !use_file;

    if (overlap) {
        convert_and_estimate(s, settings, src, pitch, overlap_compensation);
    } else {
        in_bands(s, [&](int r0, int r1) { convert_frame(k, g, src, pitch, s.next.whole, r0, r1); });

        if (s.frame_count == 0) {
            copy_whole(s, s.next.whole, s.cur.whole);
            copy_whole(s, s.cur.whole, s.prev.whole);
            if (use_file) {
                if (replay)
                    s.vector_file_offset = read_vector_header(settings.vector_path,
                                                              settings.half_pixel);
                else
                    write_vector_header(settings.vector_path, settings.half_pixel != 0);
            }
        }

        if (settings.half_pixel)
            in_bands(s, [&](int r0, int r1) {
                build_half_planes(k, g, s.prev, s.shift_direction, r0, r1);
                build_half_planes(k, g, s.next, s.shift_direction, r0, r1);
            });
    }

    if (replay) {
        if (!read_motion_fields(settings.vector_path, &s.vector_file_offset, s.prev_field,
                                s.next_field, block_count(s)))
            return RunResult::vector_read_failed;
    } else {
        if (!overlap) estimate_fields(s, settings);
        if (use_file && (!write_motion_field(settings.vector_path, s.prev_field, block_count(s)) ||
                         !write_motion_field(settings.vector_path, s.next_field, block_count(s))))
            return RunResult::vector_write_failed;
    }

    // Denoising and the views read the compensated rows of their own band
    // only, so each band goes through all three at once.
    const OutputView view = output_view(settings, s);
    in_bands(s, [&](int r0, int r1) {
        if (!overlap_compensation) compensate(g, s.prev_field, s.prev, s.comp_prev, r0, r1);
        compensate(g, s.next_field, s.next, s.comp_next, r0, r1);
        denoise_frame(k, g, s.cur.whole, s.comp_prev, s.comp_next, s.work,
                      settings.denoise_strength, r0, r1);
        if (!settings.draw_nothing) write_output_view(k, g, view, src, dst, pitch, r0, r1);
    });
    // The log keeps its summation order on this thread.
    if (settings.write_log)
        write_statistics(settings.log_path, s.prev_field, block_count(s), s.frame_count,
                         source_frame, s.log_totals);

    rotate_slots(s);
    ++s.frame_count;
    return RunResult::done;
}
