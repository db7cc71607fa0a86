// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/cpu.h"

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define VELVANE_X86 1
#include <cpuid.h>
#endif

namespace {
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
    const bool osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0, fma = (c & bit_FMA) != 0;
    if (!osxsave || !avx || !fma || (read_xcr0_low() & 6u) != 6u) return CpuLevel::sse2;
    if (__get_cpuid_max(0, nullptr) < 7) return CpuLevel::sse2;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2)) return CpuLevel::sse2;
    return CpuLevel::avx2;
#else
    return CpuLevel::scalar;
#endif
}

CpuLevel usable_cpu_level(CpuLevel cap) {
    const CpuLevel have = detect_cpu_level();
    return int(cap) < int(have) ? cap : have;
}

namespace {
CpuLevel cpu_level_selected = CpuLevel::scalar;
}  // namespace

CpuLevel selected_cpu_level() { return cpu_level_selected; }
void set_selected_cpu_level(CpuLevel level) { cpu_level_selected = level; }
