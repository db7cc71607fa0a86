// SPDX-License-Identifier: GPL-2.0-or-later
// The plan of a job: the input's frames in contiguous segments, each fed
// through a filter instance of its own, and what a segment file says of itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Output frames [first, end) of the input. The instance is fed from
// feed_from, so the frames before first prime it and their outputs are
// dropped, up to feed_to (exclusive; -1: to the end of the input, and the
// segment takes every output from first on).
struct Segment {
    std::int64_t first = 0, end = 0, feed_from = 0, feed_to = -1;
};

// Splits frames [0, frames) into `count` nearly equal segments, fewer when
// there are fewer frames. A segment is fed from 1 + warmup frames before it
// and one frame past it, so that each output frame sees the neighbours a
// single pass gives it. open_end: the last segment reads to the input's end.
std::vector<Segment> plan_segments(std::int64_t frames, int count, int warmup, bool open_end);

// The jobs --jobs auto runs: the hardware threads shared among the filter
// instances, at least 1.
int auto_jobs();

// What a segment file says of itself, in its container comment.
struct SegmentTag {
    int index = 0, count = 0;         // K of N, K from 1
    std::int64_t first = 0, end = 0;  // its frames [first, end) of the input
    bool to_end = false;              // the last segment, read to the input's end (end unknown)
};
std::string segment_comment(const SegmentTag& tag);
// False when the text is not a segment comment.
bool parse_segment_comment(const std::string& text, SegmentTag& tag);

// Whether the filter's thread count was given (--threads sets the variable
// before a job starts); else the segments share the machine's threads.
bool threads_given();

}  // namespace host
