// SPDX-License-Identifier: GPL-2.0-or-later
// The kernel levels this processor can run, for tests that compare every
// variant with the scalar reference.
#pragma once

#include <vector>

#include "common/cpu.h"

inline std::vector<CpuLevel> levels_on_this_cpu() {
    std::vector<CpuLevel> levels;
    for (int l = int(CpuLevel::scalar); l <= int(detect_cpu_level()); ++l)
        levels.push_back(CpuLevel(l));
    return levels;
}

inline const char* name_of(CpuLevel level) {
    return level == CpuLevel::avx2 ? "avx2" : level == CpuLevel::sse2 ? "sse2" : "scalar";
}
