#include "video/half_planes.h"

void build_half_planes(const DenoiseState&, FrameSlot&, std::uint8_t) {}
