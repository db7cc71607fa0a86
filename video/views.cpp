#include "video/views.h"

std::uint32_t yuv_to_rgb(int, int, int) { return 0; }
void write_output_view(const vd::FilterActivation&) {}
