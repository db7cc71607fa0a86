// SPDX-License-Identifier: GPL-2.0-or-later
// The module's kernel tables, filled once at registration.
#pragma once

#include "common/cpu.h"

struct EstimatorOps;

// Fills every table, the estimator's included, with the kernels of the
// host's cap clamped to what the processor supports.
void select_kernels(CpuLevel cap, const EstimatorOps& estimator);
