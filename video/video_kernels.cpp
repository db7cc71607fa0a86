// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/video_kernels.h"

VideoKernels video_kernels(CpuLevel level) {
    VideoKernels k{convert_row_c, half_kernels8_c(), half_kernels16_c(), median_c, view_row_c};
    if (int(level) >= int(CpuLevel::sse2)) {
        k.convert_row = convert_row_sse2;
        k.half8 = half_kernels8_sse2();
        k.half16 = half_kernels16_sse2();
        k.median = median_sse2;
        k.view_row = view_row_sse2;
    }
    if (int(level) >= int(CpuLevel::avx2)) {
        k.convert_row = convert_row_avx2;
        k.half8 = half_kernels8_avx2();
        k.half16 = half_kernels16_avx2();
        k.median = median_avx2;
        k.view_row = view_row_avx2;
    }
    return k;
}

// Starts scalar, so kernels called before any reassignment need no vector extensions.
VideoKernels video_kernels_selected = video_kernels(CpuLevel::scalar);
