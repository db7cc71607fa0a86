/*
 * Describes the filter to the host and manages what an instance owns between start and end. The
 * host reads the callbacks from filter_definition: filter_init fills in the default settings,
 * filter_start builds the working state, and filter_end gives it back. Starting goes from picture
 * size to geometry, to a checked memory layout, to one arena cut into planes, and then to the
 * workers, vector fields and estimator. The ready flag is set last, and a failure after the arena
 * was taken goes through end_instance.
 */
#include "plugin/filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#define VELVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELVANE_ASAN 1
#endif
#endif
#if VELVANE_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "common/workers.h"
#include "motion/estimator.h"
#include "plugin/denoise_state.h"
#include "plugin/dialog.h"
#include "plugin/settings.h"
#include "video/pipeline.h"

namespace {

const vd::ScriptFunction script_functions[] = {
    {config_command, "Config", config_signature},
    {nullptr, nullptr, nullptr},
};

const vd::ScriptObject script_object = {nullptr, script_functions, nullptr, nullptr};

// Joins name and extension, then lets copy_path cut the result to the field: a filter named
// Velvane gets Velvane.txt.
void set_path(char (&field)[path_capacity], const char* name, const char* extension) {
    char text[path_capacity * 2];
    // The name may use 92 of the 100 bytes; the other 8 leave room for an extension of up to 7
    // characters and the terminator.
    std::size_t n = std::min(std::strlen(name), sizeof(text) - 8);
    std::memcpy(text, name, n);
    std::strcpy(text + n, extension);
    copy_path(field, text);
}

DenoiseState& instance_of(vd::FilterActivation* fa) {
    return *static_cast<DenoiseState*>(fa->instance);
}

// Must be a power of two, because the rounding below masks off the low bits.
constexpr std::uint64_t plane_alignment = 64;
// SIMD kernels may load a vector past the last sample of a plane.
constexpr std::uint64_t plane_slack = 64;
// Under AddressSanitizer a poisoned guard follows each plane, so a read past
// its slack is reported instead of landing in the next plane. The guards
// are added to the allocation only; the layout stays what other builds use.
#if VELVANE_ASAN
constexpr std::size_t plane_guard = 64;
#else
constexpr std::size_t plane_guard = 0;
#endif
// Three frame slots of four plane sets and three single sets make 15 sets of three planes each.
constexpr std::size_t plane_count = 45;

// Unsigned 64-bit sums and products that remember an overflow.
struct Checked {
    // Once set, overflow is carried into every later result, so a whole formula needs just one
    // test at its end.
    std::uint64_t value;
    bool overflow = false;
    Checked operator+(Checked b) const {
        Checked r{0, overflow || b.overflow};
        r.overflow |= __builtin_add_overflow(value, b.value, &r.value);
        return r;
    }
    Checked operator*(Checked b) const {
        Checked r{0, overflow || b.overflow};
        r.overflow |= __builtin_mul_overflow(value, b.value, &r.value);
        return r;
    }
};

// Adds the slack and rounds up to the alignment: 100 bytes become 227 and then 192, 64 bytes
// become 191 and then 128. At least 64 spare bytes therefore follow the samples.
Checked plane_bytes(Checked bytes) {
    const Checked padded = bytes + Checked{plane_slack + plane_alignment - 1};
    return {padded.value & ~(plane_alignment - 1), padded.overflow};
}

void* calloc_arena(std::size_t bytes) { return std::calloc(1, bytes); }

}  // namespace

void* (*plane_arena_allocate)(std::size_t bytes) = calloc_arena;
// Zero unless AddressSanitizer is on, when it is 45 times 64, or 2880 bytes.
const std::size_t plane_arena_guard_bytes = plane_count * plane_guard;

FrameStoreLayout frame_store_layout(const PictureGeometry& g, std::uint64_t addressable) {
    FrameStoreLayout layout{};
    if (g.padded_size < 1 || g.plane_size < 1) return layout;
    const Checked plane{std::uint64_t(g.plane_size)};
    // A chroma plane has as many samples as an unbordered luma plane, but each takes two bytes.
    const Checked bordered = plane_bytes(Checked{std::uint64_t(g.padded_size)}),
                  luma = plane_bytes(plane), chroma = plane_bytes(plane * Checked{2});
    // The weights add up to the 45 planes. The extra alignment unit lets start move the first
    // plane up to a 64-byte boundary.
    const Checked total = Checked{12} * bordered + Checked{3} * luma + Checked{30} * chroma +
                          Checked{plane_alignment};
    // The layout is still all zero here, which is how callers learn of the refusal.
    if (total.overflow || total.value > addressable) return layout;
    layout.bordered_bytes = bordered.value;
    layout.luma_bytes = luma.value;
    layout.chroma_bytes = chroma.value;
    layout.total_bytes = total.value;
    return layout;
}

const vd::FilterDefinition filter_definition = {
    {nullptr, nullptr, nullptr},
    "Velvane",
    "Denoising task filter",
    "YOUR NAME HERE",
    nullptr,
    std::int32_t(sizeof(DenoiseState)),
    filter_init,
    nullptr,
    run_frame,
    filter_param,
    filter_config,
    filter_string,
    filter_start,
    filter_end,
    &script_object,
    settings_text,
};

void set_default_settings(DenoiseState& s, const char* name) {
    s.show_compensated = 0;
    s.show_compensated_next = 0;
    s.draw_nothing = 0;
    s.show_source = 0;
    s.show_denoised = 1;
    s.write_log = 0;
    set_path(s.log_path, name, ".txt");
    s.use_vector_file = 0;
    set_path(s.vector_path, name, ".mvd");
    s.read_vectors = 0;
    s.me_quality = 100;
    s.half_pixel = 0;
    s.denoise_strength = 100;
    s.vector_file_offset = 0;
}

int filter_init(vd::FilterActivation* fa, const vd::HostFunctions*) {
    set_default_settings(instance_of(fa), fa->filter->name);
    return 0;
}

long filter_param(vd::FilterActivation*, const vd::HostFunctions*) { return 3; }

int filter_config(vd::FilterActivation* fa, const vd::HostFunctions*, void* parent) {
    // The handle has to come through fa->filter, the host's own copy, since the link words of
    // filter_definition stay null.
    auto* module = static_cast<const vd::HostModule*>(fa->filter->link[2]);
    return run_settings_dialog(module ? module->instance_handle : nullptr, parent,
                               &instance_of(fa));
}

void filter_string(const vd::FilterActivation*, const vd::HostFunctions*, char* buffer) {
    buffer[0] = '\0';
}

// The previous start must have been ended: the owned pointers are overwritten here, not released.
bool start_instance(DenoiseState& s, int width, int height) {
    // Everything owned is cleared before the first step that can fail, so an early return leaves
    // null pointers and an unready record.
    s.ready = 0;
    s.plane_arena = nullptr;
    s.estimator = nullptr;
    s.workers = nullptr;
    s.prev_field = s.next_field = nullptr;
    s.frame_count = 0;
    s.vector_file_offset = 0;
    s.log_totals = {};

    // The geometry is kept in 32-bit fields: refuse what does not fit.
    if (!picture_geometry(width, height, s.geometry)) return false;
    // Limiting the total to the largest size_t means the narrowing casts below lose nothing on a
    // 32-bit build.
    const FrameStoreLayout layout =
        frame_store_layout(s.geometry, std::numeric_limits<std::size_t>::max());
    if (layout.total_bytes == 0) return false;

    const auto bordered = std::size_t(layout.bordered_bytes);
    const auto luma = std::size_t(layout.luma_bytes);
    const auto chroma = std::size_t(layout.chroma_bytes);
    void* arena = plane_arena_allocate(std::size_t(layout.total_bytes) + plane_arena_guard_bytes);
    if (!arena) return false;
    // Rounds the start up to the alignment: an arena at 0x1010 has its first plane at 0x1040,
    // using 48 of the 64 spare bytes. The unrounded address is kept as well, because free needs
    // it.
    auto* p = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(arena) + plane_alignment - 1) & ~(plane_alignment - 1));
    // Hands out the next piece of the arena. The result stays aligned because each size and the
    // guard are multiples of 64. Nothing checks the end, so the calls must add up to what
    // frame_store_layout counted.
    auto take = [&p](std::size_t bytes) {
        unsigned char* q = p;
        p += bytes;
#if VELVANE_ASAN
        ASAN_POISON_MEMORY_REGION(p, plane_guard);
#endif
        p += plane_guard;
        return q;
    };
    // The luma size tells a bordered set from a plain one; chroma planes are the same size in
    // both.
    auto fill_set = [&](PlaneSet& set, std::size_t y_bytes) {
        set.Y = take(y_bytes);
        set.U = reinterpret_cast<std::int16_t*>(take(chroma));
        set.V = reinterpret_cast<std::int16_t*>(take(chroma));
    };
    auto fill_slot = [&](FrameSlot& slot) {
        fill_set(slot.whole, bordered);
        fill_set(slot.vertical_half, bordered);
        fill_set(slot.diagonal_half, bordered);
        fill_set(slot.horizontal_half, bordered);
    };
    // These six calls take 12 bordered luma, 3 plain luma and 30 chroma planes. Adding or removing
    // one means changing plane_count and the sum in frame_store_layout too.
    fill_slot(s.prev);
    fill_set(s.comp_prev, luma);
    fill_slot(s.cur);
    fill_set(s.work, luma);
    fill_slot(s.next);
    fill_set(s.comp_next, luma);
    // Recorded before the remaining steps so that end_instance can free the arena if one of them
    // fails.
    s.plane_arena = arena;
    s.workers = create_workers(threads_from_environment());

    s.prev_field = create_field(block_count(s));
    s.next_field = create_field(block_count(s));
    // The fields are tested together after both were requested; end_instance then releases
    // whichever was obtained.
    if (!s.prev_field || !s.next_field || !me_init(&s.estimator, width, height, s.me_quality)) {
        end_instance(s);
        return false;
    }
    s.ready = 1;
    return true;
}

void end_instance(DenoiseState& s) {
    me_release(&s.estimator);
    release_workers(s.workers);
    s.workers = nullptr;
    // The count comes from the geometry and must equal the one used at creation, so the geometry
    // may not change between start and end.
    release_field(s.prev_field, block_count(s));
    release_field(s.next_field, block_count(s));
    s.prev_field = s.next_field = nullptr;
    std::free(s.plane_arena);
    s.plane_arena = nullptr;
    // The planes pointed into the arena just freed, so their pointers are cleared with it.
    s.prev = s.cur = s.next = FrameSlot{};
    s.comp_prev = s.work = s.comp_next = PlaneSet{};
    s.ready = 0;
}

int filter_start(vd::FilterActivation* fa, const vd::HostFunctions* host) {
    // A failed start has released what it took, so the host's error may
    // abandon this frame. Should it return, the run calls refuse.
    if (!start_instance(instance_of(fa), fa->dst->width, fa->dst->height) &&
        host->except_out_of_memory)
        host->except_out_of_memory();
    return 0;
}

int filter_end(vd::FilterActivation* fa, const vd::HostFunctions*) {
    end_instance(instance_of(fa));
    return 0;
}
