// Motion compensation: comp_prev and comp_next rebuilt from the neighbours.
#pragma once

struct DenoiseState;

void compensate_frames(DenoiseState& state);
