// SPDX-License-Identifier: GPL-2.0-or-later
// What a job tells on stderr once it has run, in the same words whether it
// ran as one pass or in segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/video_io.h"

namespace host {

std::string frames_text(std::int64_t n);  // "1 frame", "7 frames"

// Once the output stands: the colour guess, what it left out, and the older
// frames of a picture sequence past the `frames` written from `first` on.
void report_output(const std::string& output, const VideoInfo& info,
                   const std::vector<std::string>& left_out, std::int64_t first,
                   std::int64_t frames);
// FFmpeg's log lines, then the reader's own warnings.
void report_log(const std::string& reader_warnings);
// After Ctrl-C or SIGTERM; returns the exit code, 130 or 143.
int report_interrupted(const std::string& output, std::int64_t frames);
// The closing line: frames, time and rate (`rate_frames` per second), the
// segments when the job ran in segments (0: one pass).
void report_summary(std::int64_t frames, double seconds, std::int64_t rate_frames,
                    std::size_t segments, const std::string& output);

// --timing's second line: each stage's own busy time (negative: the stage
// ran on the calling thread, inside its waits) and the stage that bounds the
// run, the one busiest for its share of the frames. `segments` above 1: the
// times are those of that many segments added up.
void report_stage_times(double read_busy, double filter, double write_busy,
                        std::size_t segments = 1);

}  // namespace host
