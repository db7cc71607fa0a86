// SPDX-License-Identifier: GPL-2.0-or-later
// Per-frame motion statistics of prev_field, with a running summary line.
//
// The log is CR LF text: a 66-byte summary at the head, rewritten on every
// call, then one line per run call. A split block counts with the sums of its
// four quarters' errors and lengths. The running averages are averages of the
// per-frame averages over the run calls since start, kept in the instance's
// LogTotals; a summary value too wide for its field is printed as a row of
// '*'. A log that cannot be opened is skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/motion_vector.h"

struct LogTotals {
    double error;
    double length;
};

// One run call's step. frame_count counts the run calls before this one
// (0 starts a new log and clears the totals); source_frame is the host's
// frame number, printed as it stands.
void write_statistics(const char* path, const MotionVector* prev_field, std::size_t count,
                      std::int32_t frame_count, std::int64_t source_frame, LogTotals& totals);
