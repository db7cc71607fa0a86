// SPDX-License-Identifier: GPL-2.0-or-later
// One segment of a job through a filter instance of its own: decoded ahead
// on one thread, filtered on the caller's, encoded behind on another. A
// single pass is a job of one segment that holds the whole input.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/io/video_io.h"
#include "host/module/plugin_host.h"
#include "host/run/pass.h"
#include "host/run/plan.h"

namespace host {

struct SegmentRun {
    int index = 0;
    Segment plan;
    std::unique_ptr<VideoReader> reader;
    std::unique_ptr<FilterInstance> instance;
    std::unique_ptr<VideoWriter> writer;
    std::string piece;  // the segment's own file before the join, if any
    // A pipe is read on the pass's thread: a read that may wait for ever
    // must stay where an interrupt can cut it short.
    bool read_ahead = true;
    // Called for every output frame kept, with the input frame it shows.
    FrameOut on_output;
    // Called once the stage threads are up, before the first frame.
    std::function<void()> started;
    Tick tick;

    PassResult result;
    std::atomic<std::int64_t> written{0};
    std::atomic<bool> done{false};
    std::exception_ptr error;
    bool stopped_early = false;  // another segment failed first
    bool input_failed = false;   // the reader met damage or a cut
    bool input_ended = false;    // the reader had no more frames
    // Fingerprints of the input frames this segment shares with its
    // neighbours: two segments that number a frame alike must see it alike.
    std::map<std::int64_t, std::uint64_t> shared;

    bool complete() const {
        if (error || stopped_early || result.interrupted || !result.filter_error.empty())
            return false;
        return plan.feed_to < 0 || written == plan.end - plan.first;
    }
};

// Runs the segment; what it threw is kept in r.error. A segment that is not
// complete lowers failed_at to its index (-1 for an error), which stops the
// segments after it.
void run_segment(SegmentRun& r, const PassOptions& pass, const VideoInfo& info,
                 std::atomic<int>& failed_at);

}  // namespace host
