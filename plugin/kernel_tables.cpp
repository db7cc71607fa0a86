// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/kernel_tables.h"

#include "motion/estimator.h"
#include "motion/sad.h"
#include "video/video_kernels.h"

void select_kernels(CpuLevel cap, const EstimatorOps& estimator) {
    // Clamped once here; every table is filled for this one level.
    const CpuLevel level = usable_cpu_level(cap);
    set_selected_cpu_level(level);
    sad_kernels_selected = sad_kernels(level);
    video_kernels_selected = video_kernels(level);
    estimator.select_kernels(level);
}
