// The output frame: source, compensated or denoised view.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

std::uint32_t yuv_to_rgb(int y, int u, int v);
void write_output_view(const vd::FilterActivation& activation);
