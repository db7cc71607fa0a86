#include "video/pipeline.h"

#include <array>
#include <cstring>
#include <utility>

#include "common/workers.h"
#include "motion/estimator.h"
#include "plugin/denoise_state.h"
#include "video/compensation.h"
#include "video/denoiser.h"
#include "video/frame_store.h"
#include "video/half_planes.h"
#include "video/statistics_log.h"
#include "video/vector_file.h"
#include "video/video_kernels.h"
#include "video/views.h"

inline constexpr const char* unready_message = "Velvane could not allocate its frame store.";

namespace {
void copy_whole(const DenoiseState& s, const PlaneSet& from, const PlaneSet& to) {
    std::memcpy(to.Y, from.Y, std::size_t(s.geometry.padded_size));
    std::memcpy(to.U, from.U, std::size_t(s.geometry.plane_size) * sizeof(std::int16_t));
    std::memcpy(to.V, from.V, std::size_t(s.geometry.plane_size) * sizeof(std::int16_t));
}

// Hands the message to the host's error, which abandons this frame: the
// caller holds no file, no allocation and no lock. A host whose error
// returns gets the run call left at once as well.
void raise(const vd::HostFunctions* host, const char* message) {
    if (host && host->except) host->except("%s", message);
}

// The previous direction (against prev into prev_field) or the next one.
void estimate_field(DenoiseState& s, bool next_direction) {
    const FrameSlot& ref = next_direction ? s.next : s.prev;
    me_estimate(s.estimator, s.workers, s.cur.whole.Y, ref.whole.Y, ref.vertical_half.Y,
                ref.horizontal_half.Y, ref.diagonal_half.Y, s.geometry.width, s.geometry.height,
                next_direction ? s.next_field : s.prev_field, s.me_quality, s.half_pixel != 0);
}

// The full-frame passes run in bands of picture rows: a band reads what the
// pass reads for those rows alone, so the bands give the whole pass. Two
// bands per thread let a thread that falls behind be helped out. On one
// thread the one band is the whole frame.
// No band is empty: a band at the top or bottom also writes the border rows
// there, which an empty band beside it would write again.
int band_count(const DenoiseState& s) {
    const int threads = thread_count(s.workers);
    const int bands = threads == 1 ? 1 : 2 * threads;
    return bands < s.geometry.height ? bands : s.geometry.height;
}

// pass(row_begin, row_end) over every band, on the calling thread and the
// workers; with side, the calling thread runs side() first.
template <class Pass>
void in_bands(const DenoiseState& s, Pass&& pass) {
    const int bands = band_count(s);
    for_each_item(s.workers, bands, [&](int b) {
        const RowBand rows = row_band(s.geometry.height, bands, b);
        pass(rows.begin, rows.end);
    });
}
template <class Pass, class Side>
void in_bands_beside(const DenoiseState& s, Pass&& pass, Side&& side) {
    const int bands = band_count(s);
    for_each_item_beside(
        s.workers, bands,
        [&](int b) {
            const RowBand rows = row_band(s.geometry.height, bands, b);
            pass(rows.begin, rows.end);
        },
        side);
}

// Conversion and both fields by an estimator that keeps to the calling
// thread, after the first call of a pass. The workers meanwhile do what
// does not depend on its result: the conversion of the new frame (the
// previous direction reads only prev and cur), the next slot's half-sample
// planes, and, unless the fields are still to be recorded, the previous
// direction's compensation while the next direction is estimated.
void convert_and_estimate(DenoiseState& s, const vd::FrameBitmap& src, bool overlap_compensation) {
    const VideoKernels& k = video_kernels_selected;
    const PictureGeometry& g = s.geometry;
    auto convert = [&](int r0, int r1) {
        convert_frame(k, g, src.data, src.pitch, s.next.whole, r0, r1);
    };
    auto estimate_prev = [&] { estimate_field(s, false); };
    if (s.half_pixel) {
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
            [&] { estimate_field(s, true); });
    else
        estimate_field(s, true);
}
}  // namespace

OutputView output_view(const DenoiseState& s) {
    ViewPlanes planes = ViewPlanes::none;
    if (s.show_compensated)
        planes = ViewPlanes::compensated;
    else if (s.show_compensated_next)
        planes = ViewPlanes::compensated_next;
    else if (s.show_denoised)
        planes = ViewPlanes::denoised;
    return OutputView{s.show_source != 0, planes,         s.comp_prev,
                      s.comp_next,        s.work,         s.prev_field,
                      s.next_field};
}

void estimate_fields(DenoiseState& s) {
    auto refs = [](const FrameSlot& slot) {
        return std::array<const std::uint8_t*, 4>{slot.whole.Y, slot.vertical_half.Y,
                                                  slot.horizontal_half.Y, slot.diagonal_half.Y};
    };
    const auto prev = refs(s.prev), next = refs(s.next);
    me_estimate_fields(s.estimator, s.workers, s.cur.whole.Y, prev.data(), next.data(),
                       s.geometry.width, s.geometry.height, s.prev_field, s.next_field,
                       s.me_quality, s.half_pixel != 0);
}

void rotate_slots(DenoiseState& s) {
    FrameSlot old_prev = s.prev;
    s.prev = s.cur;
    s.cur = s.next;
    s.next = old_prev;
}

int run_frame(const vd::FilterActivation* fa, const vd::HostFunctions* host) {
    auto& s = *static_cast<DenoiseState*>(fa->instance);
    if (!s.ready) {
        raise(host, unready_message);
        return 0;
    }
    const bool use_file = s.use_vector_file != 0;
    const bool replay = use_file && s.read_vectors != 0;
    const VideoKernels& k = video_kernels_selected;
    const PictureGeometry& g = s.geometry;

    // After the first call of a pass, a search that keeps to this thread
    // overlaps with the passes that do not depend on it.
    const bool overlap = s.workers && !me_uses_workers() && s.frame_count > 0 && !replay;
    // Recording: no compensation before both fields are safely written.
    const bool overlap_compensation = overlap && !use_file;

    if (overlap) {
        convert_and_estimate(s, *fa->src, overlap_compensation);
    } else {
        in_bands(s, [&](int r0, int r1) {
            convert_frame(k, g, fa->src->data, fa->src->pitch, s.next.whole, r0, r1);
        });

        if (s.frame_count == 0) {
            copy_whole(s, s.next.whole, s.cur.whole);
            copy_whole(s, s.cur.whole, s.prev.whole);
            if (use_file) {
                if (replay)
                    s.vector_file_offset = read_vector_header(s.vector_path, s.half_pixel);
                else
                    write_vector_header(s.vector_path, s.half_pixel != 0);
            }
        }

        if (s.half_pixel)
            in_bands(s, [&](int r0, int r1) {
                build_half_planes(k, g, s.prev, s.shift_direction, r0, r1);
                build_half_planes(k, g, s.next, s.shift_direction, r0, r1);
            });
    }

    if (replay) {
        if (!read_motion_fields(s.vector_path, &s.vector_file_offset, s.prev_field, s.next_field,
                                block_count(s))) {
            raise(host, read_error_message);
            return 0;
        }
    } else {
        if (!overlap) estimate_fields(s);
        if (use_file && (!write_motion_field(s.vector_path, s.prev_field, block_count(s)) ||
                         !write_motion_field(s.vector_path, s.next_field, block_count(s)))) {
            raise(host, write_error_message);
            return 0;
        }
    }

    // Denoising and the views read the compensated rows of their own band
    // only, so each band goes through all three at once.
    const OutputView view = output_view(s);
    in_bands(s, [&](int r0, int r1) {
        if (!overlap_compensation) compensate(g, s.prev_field, s.prev, s.comp_prev, r0, r1);
        compensate(g, s.next_field, s.next, s.comp_next, r0, r1);
        denoise_frame(k, g, s.cur.whole, s.comp_prev, s.comp_next, s.work, s.denoise_strength, r0,
                      r1);
        if (!s.draw_nothing)
            write_output_view(k, g, view, fa->src->data, fa->dst->data, fa->src->pitch, r0, r1);
    });
    // The log keeps its summation order on this thread.
    if (s.write_log)
        write_statistics(s.log_path, s.prev_field, block_count(s), s.frame_count,
                         fa->frame_state->source_frame, s.log_totals);

    rotate_slots(s);
    ++s.frame_count;
    return 0;
}
