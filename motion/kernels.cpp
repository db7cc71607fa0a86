#include "motion/kernels.h"

#include <cstdlib>

namespace {
template <int N>
std::int32_t sad_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    std::int32_t sum = 0;
    for (int r = 0; r < N; ++r, a += stride, b += stride)
        for (int c = 0; c < N; ++c) sum += std::abs(int(a[c]) - int(b[c]));
    return sum;
}
}  // namespace

std::int32_t sad_16x16_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    return sad_c<16>(a, b, stride);
}
std::int32_t sad_8x8_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    return sad_c<8>(a, b, stride);
}

SadKernels g_sad{sad_16x16_c, sad_8x8_c};

namespace {
CpuLevel g_level = CpuLevel::scalar;
}

CpuLevel detect_cpu_level() { return CpuLevel::scalar; }

SadKernels kernels_for(CpuLevel) { return SadKernels{sad_16x16_c, sad_8x8_c}; }

void select_kernels(CpuLevel cap) {
    CpuLevel level = detect_cpu_level();
    if (int(cap) < int(level)) level = cap;
    g_level = level;
    g_sad = kernels_for(level);
}

CpuLevel selected_cpu_level() { return g_level; }
