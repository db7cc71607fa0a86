// SPDX-License-Identifier: GPL-2.0-or-later
// The predictive search's kernel table for a CPU level, in the usual
// ladder: the C entries, then each instruction set up to the level.
#include "motion/predictive/fast_search.h"
#include "motion/predictive/packed_sad.h"

PredictiveKernels predictive_kernels(CpuLevel level) {
    PredictiveKernels k{
        {packed_sad_16x16_c, packed_sad_8x8_c, packed_top4_16x16_x8_c, packed_top8_16x16_x8_c,
         packed_middle_16x16_c, packed_bottom_16x16_c, packed_ring8_16x16_c},
        fast_search_c};
#if defined(__i386__) || defined(__x86_64__)
    if (int(level) >= int(CpuLevel::sse2)) {
        k.packed = PackedKernels{packed_sad_16x16_sse2,     packed_sad_8x8_sse2,
                                 packed_top4_16x16_x8_sse2, packed_top8_16x16_x8_sse2,
                                 packed_middle_16x16_sse2,  packed_bottom_16x16_sse2,
                                 packed_ring8_16x16_sse2};
        k.fast_search = fast_search_sse2;
    }
    if (int(level) >= int(CpuLevel::avx2)) {
        k.packed = PackedKernels{packed_sad_16x16_avx2,     packed_sad_8x8_avx2,
                                 packed_top4_16x16_x8_avx2, packed_top8_16x16_x8_avx2,
                                 packed_middle_16x16_avx2,  packed_bottom_16x16_avx2,
                                 packed_ring8_16x16_avx2};
        k.fast_search = fast_search_avx2;
    }
#endif
    return k;
}

PredictiveKernels predictive_kernels_selected = predictive_kernels(CpuLevel::scalar);
