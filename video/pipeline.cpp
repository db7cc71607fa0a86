#include "video/pipeline.h"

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
#include "video/views.h"

inline constexpr const char* unready_message = "Velvane could not allocate its frame store.";

namespace {
void copy_whole(const DenoiseState& s, const PlaneSet& from, PlaneSet& to) {
    std::memcpy(to.Y, from.Y, std::size_t(s.padded_size));
    std::memcpy(to.U, from.U, std::size_t(s.plane_size) * sizeof(std::int16_t));
    std::memcpy(to.V, from.V, std::size_t(s.plane_size) * sizeof(std::int16_t));
}

void raise(const vd::HostFunctions* host, const char* message) {
    if (host && host->raise_error) host->raise_error(message);
}

// The previous direction (against prev into prev_field) or the next one.
void estimate_field(DenoiseState& s, bool next_direction) {
    const FrameSlot& ref = next_direction ? s.next : s.prev;
    me_estimate(s.estimator, s.workers, s.cur.whole.Y, ref.whole.Y, ref.vertical_half.Y,
                ref.horizontal_half.Y, ref.diagonal_half.Y, s.width, s.height,
                next_direction ? s.next_field : s.prev_field, s.me_quality, s.half_pixel != 0);
}

// The full-frame passes run in bands of rows, one per thread: every band
// reads what the pass reads for those rows alone, so the result is that of
// the whole pass. Alone, the one band is the whole frame.
int band_count(const DenoiseState& s) { return thread_count(s.workers); }

template <class Band>
void in_bands(DenoiseState& s, Band&& band) {
    const int bands = band_count(s);
    for_each_item(s.workers, bands, [&](int b) { band(b, bands); });
}

// Picture rows, or block rows, of band b.
RowBand picture_rows(const DenoiseState& s, int b, int bands) { return row_band(s.height, bands, b); }
RowBand block_rows(const DenoiseState& s, int b, int bands) {
    return row_band(s.blocks_down, bands, b);
}

void compensate_in_bands(DenoiseState& s, bool next_direction, int b, int bands) {
    const RowBand rows = block_rows(s, b, bands);
    compensate_rows(s, next_direction, rows.begin, rows.end);
}

// Both fields by estimation. An estimator that keeps to the calling thread
// leaves the workers free for what does not depend on its result: the
// conversion of the new frame (the previous direction reads only prev and
// cur), the next slot's half-sample planes, and the previous direction's
// compensation while the next direction is estimated.
void convert_and_estimate(DenoiseState& s, const vd::FrameBitmap& src, bool overlap_compensation) {
    auto convert = [&](int b, int bands) {
        const RowBand rows = picture_rows(s, b, bands);
        convert_rows(s, src.pixels, src.pitch, rows.begin, rows.end);
    };
    auto half_next = [&](int b, int bands) {
        build_half_band(s, s.next, s.shift_direction, b, bands);
    };
    const int bands = band_count(s);
    if (s.half_pixel) {
        in_bands(s, convert);
        repeat_border_rows(s);
        in_bands(s, [&](int b, int n) { build_half_band(s, s.prev, s.shift_direction, b, n); });
        for_each_item_beside(s.workers, bands, [&](int b) { half_next(b, bands); },
                             [&] { estimate_field(s, false); });
    } else {
        for_each_item_beside(s.workers, bands, [&](int b) { convert(b, bands); },
                             [&] { estimate_field(s, false); });
        repeat_border_rows(s);
    }
    if (overlap_compensation)
        for_each_item_beside(s.workers, bands,
                             [&](int b) { compensate_in_bands(s, false, b, bands); },
                             [&] { estimate_field(s, true); });
    else
        estimate_field(s, true);
}
}  // namespace

void estimate_fields(DenoiseState& s) {
    estimate_field(s, false);
    estimate_field(s, true);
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

    // After the first call of a pass, with a search that keeps to this
    // thread, its work and the frame's passes overlap.
    const bool overlap = s.workers && !me_uses_workers() && s.frame_count > 0 && !replay;
    // Recording: no compensation before both fields are safely written.
    const bool overlap_compensation = overlap && !use_file;

    if (overlap) {
        convert_and_estimate(s, *fa->src, overlap_compensation);
    } else {
        in_bands(s, [&](int b, int bands) {
            const RowBand rows = picture_rows(s, b, bands);
            convert_rows(s, fa->src->pixels, fa->src->pitch, rows.begin, rows.end);
        });
        repeat_border_rows(s);

        if (s.frame_count == 0) {
            copy_whole(s, s.next.whole, s.cur.whole);
            copy_whole(s, s.cur.whole, s.prev.whole);
            if (use_file) {
                if (replay)
                    read_vector_header(s);
                else
                    write_vector_header(s);
            }
        }

        if (s.half_pixel)
            in_bands(s, [&](int b, int bands) {
                build_half_band(s, s.prev, s.shift_direction, b, bands);
                build_half_band(s, s.next, s.shift_direction, b, bands);
            });
    }

    if (replay) {
        if (!read_motion_field(s.vector_path, &s.vector_file_offset, s.prev_field, block_count(s)) ||
            !read_motion_field(s.vector_path, &s.vector_file_offset, s.next_field, block_count(s))) {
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

    in_bands(s, [&](int b, int bands) {
        if (!overlap_compensation) compensate_in_bands(s, false, b, bands);
        compensate_in_bands(s, true, b, bands);
    });
    in_bands(s, [&](int b, int bands) {
        const RowBand rows = picture_rows(s, b, bands);
        denoise_rows(s, rows.begin, rows.end);
        if (!s.draw_nothing) write_output_rows(*fa, rows.begin, rows.end);
    });
    if (s.write_log) write_statistics(*fa, s.prev_field);

    rotate_slots(s);
    ++s.frame_count;
    return 0;
}
