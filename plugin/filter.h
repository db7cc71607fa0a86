// The filter definition and its lifecycle callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/geometry.h"
#include "plugin/host_interface.h"

struct DenoiseState;

// The module's own definition; the host links a copy of it.
extern const vd::FilterDefinition filter_definition;

int filter_init(vd::FilterActivation* fa, const vd::HostFunctions* host);
long filter_param(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_config(vd::FilterActivation* fa, const vd::HostFunctions* host, void* parent);
void filter_string(const vd::FilterActivation* fa, const vd::HostFunctions* host, char* buffer);
int filter_start(vd::FilterActivation* fa, const vd::HostFunctions* host);
int filter_end(vd::FilterActivation* fa, const vd::HostFunctions* host);

// Where start puts the 45 planes of a picture: one allocation of
// total_bytes (alignment slack included) holding 12 bordered luma planes, 3
// unbordered luma planes and 30 chroma planes, each rounded up to the plane
// alignment. Computed in 64 bits; all zero for an empty geometry or when the
// allocation would exceed addressable bytes (the largest size_t of the build).
struct FrameStoreLayout {
    std::uint64_t bordered_bytes, luma_bytes, chroma_bytes, total_bytes;
};
FrameStoreLayout frame_store_layout(const PictureGeometry& geometry, std::uint64_t addressable);

// Start and end on a bare record, for the host callbacks and for tests.
// False when start could not allocate: it then holds nothing, and the
// record stays unready until the next start.
bool start_instance(DenoiseState& state, int width, int height);
void end_instance(DenoiseState& state);
void set_default_settings(DenoiseState& state, const char* filter_name);

// How start allocates the zero-filled plane arena (released with free):
// calloc, unless a test puts a function of its own here to see the request
// or to make it fail.
extern void* (*plane_arena_allocate)(std::size_t bytes);
