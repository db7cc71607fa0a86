// SPDX-License-Identifier: GPL-2.0-or-later
// The per-instance record. The host allocates it with the size given in the
// filter definition; the settings come first and survive any number of
// passes, the pipeline's working state is valid only between start and end.
#pragma once

#include <cstddef>
#include <type_traits>

#include "video/pipeline.h"

struct DenoiseState {
    PipelineSettings settings;
    PipelineState pipeline;
};

// One plain record, allocated by the host by size: the settings first
// (the strength at byte 112, after the two 50-character names), the working
// state after them.
static_assert(std::is_standard_layout_v<DenoiseState>);
static_assert(offsetof(DenoiseState, settings) == 0 &&
              offsetof(PipelineSettings, denoise_strength) == 112 &&
              sizeof(PipelineSettings) == 116);
