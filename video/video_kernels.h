// SPDX-License-Identifier: GPL-2.0-or-later
// The video path's kernel table: one entry per kernel the passes call.
// video_kernels fills it in the usual ladder: the C versions first, then each
// instruction set up to the level overrides the entries it has. The module
// fills video_kernels_selected once at registration.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "video/denoiser.h"
#include "video/conversion.h"
#include "video/half_planes.h"
#include "video/views.h"

struct VideoKernels {
    ConvertRowFunction convert_row;
    HalfKernels<std::uint8_t> half8;
    HalfKernels<std::int16_t> half16;
    MedianFunction median;
    ViewRowFunction view_row;
};

// The table of a level; the caller makes sure the CPU has it.
VideoKernels video_kernels(CpuLevel level);

extern VideoKernels video_kernels_selected;
