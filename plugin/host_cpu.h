// SPDX-License-Identifier: GPL-2.0-or-later
// The CPU level the host allows the module's kernels, read once at
// registration.
#pragma once

#include "common/cpu.h"
#include "plugin/host_interface.h"

// Plain C when the host's get_cpu_flags leaves its SSE2 bit clear; then
// VELVANE_CPU=scalar|sse2|avx2 in the environment caps it further (any other
// value, or none, caps nothing). The processor's own support is applied by
// select_kernels.
CpuLevel host_cpu_cap(const vd::HostFunctions& host);
