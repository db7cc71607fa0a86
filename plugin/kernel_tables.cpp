#include "plugin/kernel_tables.h"

#include "motion/estimator.h"
#include "motion/kernels.h"
#include "video/video_kernels.h"

void select_kernels(CpuLevel cap, const EstimatorOps& estimator) {
    // Clamped once here; every table is filled for this one level.
    const CpuLevel level = usable_cpu_level(cap);
    set_selected_cpu_level(level);
    g_sad = kernels_for(level);
    video_kernels_selected = video_kernels(level);
    estimator.select_kernels(level);
}
