// SPDX-License-Identifier: GPL-2.0-or-later
// Picture storage shared by the video path and the motion searches.
//
// Luma planes of a frame slot carry a 48-sample border on every side that
// repeats the nearest picture sample: motion search and compensation read
// up to 32 samples (plus a block) past the picture without bounds checks.
// Chroma is full resolution, signed 16-bit and unbordered.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BORDER = 48;

enum ShiftKind : std::int32_t {
    kind_whole = 0,
    kind_vertical_half = 1,
    kind_horizontal_half = 2,
    kind_diagonal_half = 3,
};

struct PlaneSet {
    std::uint8_t* Y;
    std::int16_t* U;
    std::int16_t* V;
};

// Member order is not ShiftKind order; pick by kind through plane_of_kind.
struct FrameSlot {
    PlaneSet whole;            // kind 0
    PlaneSet vertical_half;    // kind 1
    PlaneSet diagonal_half;    // kind 3
    PlaneSet horizontal_half;  // kind 2
};

inline PlaneSet& plane_of_kind(FrameSlot& slot, int kind) {
    switch (kind) {
    case kind_vertical_half: return slot.vertical_half;
    case kind_horizontal_half: return slot.horizontal_half;
    case kind_diagonal_half: return slot.diagonal_half;
    default: return slot.whole;
    }
}
inline const PlaneSet& plane_of_kind(const FrameSlot& slot, int kind) {
    return plane_of_kind(const_cast<FrameSlot&>(slot), kind);
}
