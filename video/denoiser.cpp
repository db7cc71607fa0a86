#include "video/denoiser.h"

void denoise_init(int, int, std::uint8_t) {}
void denoise_release() {}
void denoise_frame(DenoiseState&) {}
