// Temporal median of the current pixel and its two compensated neighbours.
//
// Where the three candidates agree (the six absolute Y, U, V differences of
// the current pixel to its neighbours sum to less than 2 (strength / 5 + 5)),
// the pixel takes the Y, U and V of the candidate whose luma is the median;
// ties are settled by a fixed sequence of comparisons. Elsewhere it stays.
#pragma once

#include <cstdint>

#include "motion/kernels.h"

struct DenoiseState;

void denoise_init(int width, int height, std::uint8_t strength);
void denoise_release();

// Copies the current frame into work and filters it against comp_prev and
// comp_next.
void denoise_frame(DenoiseState& state);
// The same for picture rows [row_begin, row_end) only.
void denoise_rows(DenoiseState& state, int row_begin, int row_end);

// Filters the three current planes (yc, uc, vc) in place. Each pixel reads
// only its own index, so the planes are walked as width x height samples.
void temporal_median(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                     const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                     const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, int width,
                     int height, std::int32_t strength);

// The admission bound 2 t, t = strength / 5 + 5 truncating toward zero.
std::int32_t median_bound(std::int32_t strength);

// The filter over n pixels with a given bound; every variant gives the scalar
// result bit for bit.
using MedianFunction = void (*)(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                                const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                                const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn,
                                std::size_t n, std::int32_t bound);
void median_c(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
              const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
              const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
              std::int32_t bound);
void median_sse2(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                 const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                 const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
                 std::int32_t bound);
void median_avx2(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                 const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                 const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
                 std::int32_t bound);
// The variant of a level; the caller makes sure the CPU has it.
MedianFunction median_for(CpuLevel level);
