// Temporal median of the current pixel and its two compensated neighbours.
#pragma once

#include <cstdint>

struct DenoiseState;

void denoise_init(int width, int height, std::uint8_t strength);
void denoise_release();
void denoise_frame(DenoiseState& state);
