// SPDX-License-Identifier: GPL-2.0-or-later
// Module Denoising: the predictive search.
#include "motion/estimator.h"
#include "plugin/filter.h"

const EstimatorOps* const module_estimator = &predictive_estimator;
