// The run callback: one frame through the three-slot store.
#pragma once

#include "plugin/host_interface.h"

struct DenoiseState;

int run_frame(const vd::FilterActivation* activation, const vd::HostFunctions* host);
void estimate_fields(DenoiseState& state);
void rotate_slots(DenoiseState& state);
