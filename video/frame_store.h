// SPDX-License-Identifier: GPL-2.0-or-later
// The frame store: the 45 planes of one pass (three frame slots of four
// shift-kind sets, and the three unpadded work sets), carved out of one
// zero-filled allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/geometry.h"
#include "common/planes.h"

// Where the planes of a picture go: one allocation of total_bytes
// (alignment slack included) holding 12 bordered luma planes, 3 unbordered
// luma planes and 30 chroma planes, each rounded up to the plane alignment.
// Computed in 64 bits; all zero for an empty geometry or when the
// allocation would exceed addressable bytes (the largest size_t of the build).
struct FrameStoreLayout {
    std::uint64_t bordered_bytes, luma_bytes, chroma_bytes, total_bytes;
};
FrameStoreLayout frame_store_layout(const PictureGeometry& geometry, std::uint64_t addressable);

// The planes of one pass, in the order they are carved.
struct FrameStorePlanes {
    FrameSlot* prev;
    PlaneSet* comp_prev;
    FrameSlot* cur;
    PlaneSet* work;
    FrameSlot* next;
    PlaneSet* comp_next;
};

// Allocates the arena and points every plane of planes into it; returns
// the arena (released with free), or null, touching no plane, when the
// layout is empty or the allocation fails.
void* allocate_frame_store(const PictureGeometry& geometry, const FrameStorePlanes& planes);

// How the zero-filled arena is allocated (released with free): calloc,
// unless a test puts a function of its own here to see the request or to
// make it fail.
extern void* (*plane_arena_allocate)(std::size_t bytes);
// What is asked for beyond the layout's total: nothing, or in a build under
// AddressSanitizer a poisoned guard after each plane.
extern const std::size_t plane_arena_guard_bytes;
