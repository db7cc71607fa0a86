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

// One plain record: the settings at its start in the order the editor's
// settings text and the dialog use (the 50-character names and the 4-byte
// alignment of the strength put it at 112), the working state after them.
static_assert(std::is_standard_layout_v<DenoiseState>);
static_assert(offsetof(DenoiseState, settings) == 0 &&
              offsetof(PipelineSettings, denoise_strength) == 112 &&
              sizeof(PipelineSettings) == 116);
