// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/host_cpu.h"

#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace {

// A host may set the variable after its C runtime started, which only the
// process environment shows on Windows.
bool read_environment(const char* name, char* value, unsigned capacity) {
#if defined(_WIN32)
    // When the buffer is too small the call returns the size it needs, which the upper test
    // rejects; zero covers a missing or empty variable.
    const DWORD n = GetEnvironmentVariableA(name, value, capacity);
    return n > 0 && n < capacity;
#else
    const char* v = std::getenv(name);
    // The terminator needs a byte too, so with 16 bytes a value of 16 or more characters counts as
    // absent.
    if (!v || std::strlen(v) >= capacity) return false;
    std::strcpy(value, v);
    return true;
#endif
}

CpuLevel environment_cap() {
    char value[16];
    if (!read_environment("VELVANE_CPU", value, sizeof value)) return CpuLevel::avx2;
    if (std::strcmp(value, "scalar") == 0) return CpuLevel::scalar;
    if (std::strcmp(value, "sse2") == 0) return CpuLevel::sse2;
    return CpuLevel::avx2;
}

}  // namespace

CpuLevel host_cpu_cap(const vd::HostFunctions& host) {
    if (host.get_cpu_flags && !(host.get_cpu_flags() & vd::host_cpu_sse2)) return CpuLevel::scalar;
    return environment_cap();
}
