// Per-frame motion statistics of prev_field, with a running summary line.
//
// The log is CR LF text: a 66-byte summary at the head, rewritten on every
// call, then one line per run call. A split block counts with the sums of its
// four quarters' errors and lengths. The running averages are averages of the
// per-frame averages over the run calls since start, kept in the instance's
// error_total and length_total; a summary value too wide for its field is
// printed as a row of '*'. A log that cannot be opened is skipped.
#pragma once

#include "motion/motion_vector.h"
#include "plugin/host_interface.h"

void write_statistics(const vd::FilterActivation& activation, const MotionVector* prev_field);
