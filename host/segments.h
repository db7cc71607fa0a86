// velvane run --jobs N and --segment K/N: the input's frames in contiguous
// segments, each through its own filter instance, decoder and encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "host/commands.h"
#include "host/plugin_host.h"
#include "host/video_io.h"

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

// velvane run with --jobs or --segment, with the input read as `reading`
// says, the module loaded and an instance configured as the command says
// (its settings decide what is refused). Empty when the input cannot be
// split exactly: the note is printed and the caller runs it as one job.
std::optional<int> run_segments(const RunCommand& command, const ReaderOptions& reading,
                                PluginModule& module, FilterInstance& configured);

}  // namespace host
