// SPDX-License-Identifier: GPL-2.0-or-later
// The instruction-set levels the kernels come in, and what the processor
// offers. Every family of kernels has a plain C version; the SSE2 and AVX2
// versions give its results bit for bit.
#pragma once

enum class CpuLevel : int { scalar = 1, sse2 = 2, avx2 = 3 };

// What the processor and operating system support.
CpuLevel detect_cpu_level();

// The level to run at: the lower of cap and what the processor supports.
CpuLevel usable_cpu_level(CpuLevel cap);

// The level the module settled on at registration; scalar before it.
CpuLevel selected_cpu_level();
void set_selected_cpu_level(CpuLevel level);
