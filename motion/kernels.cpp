#include "motion/kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELVANE_X86 1
#include <cpuid.h>
#endif

// The reference kernels stay plain scalar code: the build compiles this
// file without auto-vectorisation, so the scalar level is what it says.

namespace {
template <int N>
std::int32_t sad_c(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    std::int32_t sum = 0;
    for (int r = 0; r < N; ++r, a += stride, b += stride)
        for (int c = 0; c < N; ++c) {
            const int d = int(a[c]) - int(b[c]);
            sum += d < 0 ? -d : d;
        }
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

#if VELVANE_X86
// XGETBV with ECX = 0 reads XCR0, which says which register states the
// operating system saves on a context switch. Encoded as bytes so that this
// file needs no ISA flag.
std::uint32_t read_xcr0_low() {
    std::uint32_t eax, edx;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}
#endif
}  // namespace

CpuLevel detect_cpu_level() {
#if VELVANE_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & bit_SSE2)) return CpuLevel::scalar;
    // AVX2 needs the CPU feature and the OS saving the YMM state (XCR0 bits
    // 1 and 2), which OSXSAVE lets us read. The AVX2 files are also built
    // with FMA enabled, so it must be present too.
    const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0,
               fma = (c & bit_FMA) != 0;
    if (!osxsave || !avx || !fma || (read_xcr0_low() & 6u) != 6u) return CpuLevel::sse2;
    if (__get_cpuid_max(0, nullptr) < 7) return CpuLevel::sse2;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2)) return CpuLevel::sse2;
    return CpuLevel::avx2;
#else
    return CpuLevel::scalar;
#endif
}

SadKernels kernels_for(CpuLevel level) {
    const CpuLevel have = detect_cpu_level();
    if (int(level) > int(have)) level = have;
#if VELVANE_X86
    switch (level) {
        case CpuLevel::avx2: return SadKernels{sad_16x16_avx2, sad_8x8_avx2};
        case CpuLevel::sse2: return SadKernels{sad_16x16_sse2, sad_8x8_sse2};
        case CpuLevel::scalar: break;
    }
#endif
    return SadKernels{sad_16x16_c, sad_8x8_c};
}

void select_kernels(CpuLevel cap) {
    CpuLevel level = detect_cpu_level();
    if (int(cap) < int(level)) level = cap;
    g_level = level;
    g_sad = kernels_for(level);
}

CpuLevel selected_cpu_level() { return g_level; }
