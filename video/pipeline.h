// The run callback: one frame through the three-slot store.
#pragma once

#include "plugin/host_interface.h"
#include "video/views.h"

struct DenoiseState;

// What the view flags of the record show, the first of compensated,
// compensated next and denoised taking precedence.
OutputView output_view(const DenoiseState& state);

int run_frame(const vd::FilterActivation* activation, const vd::HostFunctions* host);
void estimate_fields(DenoiseState& state);
void rotate_slots(DenoiseState& state);
