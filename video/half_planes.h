// Half-sample planes of a frame slot, built from its whole-sample planes.
#pragma once

#include <cstdint>

#include "video/planes.h"

struct DenoiseState;

// Fills vertical_half, horizontal_half and diagonal_half of slot from whole,
// using the geometry and the line buffer of state.
void build_half_planes(const DenoiseState& state, FrameSlot& slot, std::uint8_t direction);
