// Per-frame motion statistics of prev_field, with a running summary line.
#pragma once

#include "motion/motion_vector.h"
#include "plugin/host_interface.h"

void write_statistics(const vd::FilterActivation& activation, const MotionVector* prev_field);
