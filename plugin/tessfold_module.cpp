// SPDX-License-Identifier: GPL-2.0-or-later
// Module Tessfold: the exhaustive search.
#include "motion/estimator.h"
#include "plugin/filter.h"

const EstimatorOps* const module_estimator = &exhaustive_estimator;
