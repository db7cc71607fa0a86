// RGB to YUV conversion of the incoming frame into the next slot.
#pragma once

#include <cstddef>
#include <cstdint>

struct DenoiseState;

int rgb_to_y(std::uint32_t pixel);  // 0..255
int rgb_to_u(std::uint32_t pixel);  // -111..111
int rgb_to_v(std::uint32_t pixel);  // -157..157

// Fills next.whole (luma border included) from the first height rows and
// width columns of the source.
void convert_frame(DenoiseState& state, const std::uint32_t* pixels, std::ptrdiff_t pitch);
