// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "motion/estimator.h"
#include "motion/exhaustive/search.h"
#include "motion/sad.h"
#include "motion/predictive/fast_search.h"
#include "plugin/kernel_tables.h"
#include "video/video_kernels.h"

namespace {

// Registration fills every table for the cap clamped to the CPU.
TEST(KernelDispatch, CapLimitsTheSelectedLevel) {
    const CpuLevel have = detect_cpu_level();
    const CpuLevel before = selected_cpu_level();
    for (CpuLevel cap : {CpuLevel::scalar, CpuLevel::sse2, CpuLevel::avx2}) {
        select_kernels(cap, exhaustive_estimator);
        const CpuLevel want = int(cap) < int(have) ? cap : have;
        EXPECT_EQ(selected_cpu_level(), want);
        const SadKernels k = sad_kernels(want);
        EXPECT_EQ(sad_kernels_selected.sad_16x16, k.sad_16x16);
        EXPECT_EQ(sad_kernels_selected.sad_8x8, k.sad_8x8);
        const VideoKernels v = video_kernels(want);
        EXPECT_EQ(video_kernels_selected.convert_row, v.convert_row);
        EXPECT_EQ(video_kernels_selected.median, v.median);
        EXPECT_EQ(video_kernels_selected.view_row, v.view_row);
        EXPECT_EQ(video_kernels_selected.half8.four_tap, v.half8.four_tap);
        EXPECT_EQ(video_kernels_selected.half16.average, v.half16.average);
        EXPECT_EQ(exhaustive::searches_selected.block, exhaustive::searches(want).block);
        EXPECT_EQ(exhaustive::searches_selected.quarter, exhaustive::searches(want).quarter);
        // Each estimator fills its own table.
        predictive_kernels_selected = predictive_kernels(CpuLevel::scalar);
        select_kernels(cap, predictive_estimator);
        EXPECT_EQ(predictive_kernels_selected.fast_search, predictive_kernels(want).fast_search);
    }
    EXPECT_EQ(sad_kernels(CpuLevel::scalar).sad_16x16, &sad_16x16_c);
    select_kernels(before, exhaustive_estimator);
    select_kernels(before, predictive_estimator);
}

}  // namespace
