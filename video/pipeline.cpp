#include "video/pipeline.h"

#include <cstring>
#include <utility>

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
    // The previous direction first: the predictive estimator carries its
    // history from one call into the next.
    const int w = s.geometry.width, h = s.geometry.height;
    me_estimate(s.estimator, s.cur.whole.Y, s.prev.whole.Y, s.prev.vertical_half.Y,
                s.prev.horizontal_half.Y, s.prev.diagonal_half.Y, w, h, s.prev_field,
                s.me_quality, s.half_pixel != 0);
    me_estimate(s.estimator, s.cur.whole.Y, s.next.whole.Y, s.next.vertical_half.Y,
                s.next.horizontal_half.Y, s.next.diagonal_half.Y, w, h, s.next_field,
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
    const int rows = g.height;

    convert_frame(k, g, fa->src->data, fa->src->pitch, s.next.whole, 0, rows);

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

    if (s.half_pixel) {
        build_half_planes(k, g, s.prev, s.shift_direction, 0, rows);
        build_half_planes(k, g, s.next, s.shift_direction, 0, rows);
    }

    if (replay) {
        if (!read_motion_field(s.vector_path, &s.vector_file_offset, s.prev_field, block_count(s)) ||
            !read_motion_field(s.vector_path, &s.vector_file_offset, s.next_field, block_count(s))) {
            raise(host, read_error_message);
            return 0;
        }
    } else {
        estimate_fields(s);
        if (use_file && (!write_motion_field(s.vector_path, s.prev_field, block_count(s)) ||
                         !write_motion_field(s.vector_path, s.next_field, block_count(s)))) {
            raise(host, write_error_message);
            return 0;
        }
    }

    compensate(g, s.prev_field, s.prev, s.comp_prev, 0, rows);
    compensate(g, s.next_field, s.next, s.comp_next, 0, rows);
    denoise_frame(k, g, s.cur.whole, s.comp_prev, s.comp_next, s.work, s.denoise_strength, 0,
                  rows);
    if (!s.draw_nothing) write_output_view(k, g, output_view(s), *fa->src, *fa->dst, 0, rows);
    if (s.write_log) write_statistics(*fa, s.prev_field);

    rotate_slots(s);
    ++s.frame_count;
    return 0;
}
