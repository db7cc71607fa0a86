// SPDX-License-Identifier: GPL-2.0-or-later
// Block-difference kernels: sum of absolute differences of two blocks that
// share one row stride. The hot loops call through the table, which the
// module fills at registration with the best variant the CPU (and the
// host's cap) allows; the scalar versions are the reference every variant
// must match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

using SadFunction = std::int32_t (*)(const std::uint8_t* a, const std::uint8_t* b,
                                     std::ptrdiff_t stride);

struct SadKernels {
    SadFunction sad_16x16;
    SadFunction sad_8x8;
};

std::int32_t sad_16x16_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride);
std::int32_t sad_8x8_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride);

// Defined only in x86 builds; reach them through sad_kernels.
std::int32_t sad_16x16_sse2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride);
std::int32_t sad_8x8_sse2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride);
std::int32_t sad_16x16_avx2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride);
std::int32_t sad_8x8_avx2(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride);

// The kernels of one level: the C ones, then each instruction set up to the
// level overrides its entries. The caller makes sure the CPU has the level.
SadKernels sad_kernels(CpuLevel level);

extern SadKernels sad_kernels_selected;

inline std::int32_t sad_16x16(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    return sad_kernels_selected.sad_16x16(a, b, stride);
}
inline std::int32_t sad_8x8(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    return sad_kernels_selected.sad_8x8(a, b, stride);
}
