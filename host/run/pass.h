// SPDX-License-Identifier: GPL-2.0-or-later
// Drives one filter pass over a stream of frames, the way a video editor
// does: start, one run call per frame, end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/io/video_io.h"
#include "host/module/plugin_host.h"
#include "host/base/interrupts.h"

namespace host {

struct PassOptions {
    // false: aligned, one output per input, output k showing input k. The
    // views that show the pipeline's current frame run one frame behind, so
    // the first call's output is dropped and the last frame is fed once more.
    // true: one run call per input, every call's destination written, the
    // destination zero-filled before each call. (Otherwise the destination
    // keeps what the previous call left, as in the editor, unless the
    // output's taker swapped the frame for another buffer; see FrameTake.)
    bool per_call = false;
    bool lagging = true;  // false for the source view, which is not delayed
    // 0: 4 x width. At 4 x width the filter reads the input frames and
    // writes the output frames themselves; another pitch goes through the
    // instance's own buffers, a copy each way.
    std::ptrdiff_t pitch = 0;
    std::int64_t max_frames = -1;
};

struct PassTimes {
    // The calling thread's time: waiting for frames, in the filter, handing them on.
    double read = 0, filter = 0, write = 0, total = 0;  // seconds
    // The busy time of the stages on threads of their own (negative: none):
    // reading (demux, decode, conversion) and writing (conversion, encode, mux).
    double read_busy = -1, write_busy = -1;
};

struct PassResult {
    std::int64_t inputs = 0, outputs = 0, calls = 0;
    std::string filter_error;   // the message the filter raised, or empty
    bool start_failed = false;  // raised by start: no frame went in
    bool interrupted = false;
    PassTimes times;
};

// Output frame and the input frame it corresponds to.
using FrameOut = std::function<void(const Frame& output, const Frame& input)>;
// The same for run_pass, which lets the callee take the output frame: it may
// swap in a buffer of its own (any contents and size), which becomes the
// next call's destination, so the frame reaches a writer uncopied. A callee
// that leaves the frame alone keeps the editor's destination.
using FrameTake = std::function<void(Frame& output, const Frame& input)>;
using FrameIn = std::function<bool(Frame&)>;
using Tick = std::function<void(std::int64_t inputs_done)>;
// The first call's destination when the filter writes the output frames
// themselves: a buffer of the taker's, e.g. one made ahead; one of another
// size, or none, is a new frame of zeros. Asked once, before the first call.
using FirstDestination = std::function<Frame()>;

PassResult run_pass(FilterInstance& instance, int width, int height, const FrameIn& read,
                    const FrameTake& write, const PassOptions& options, const Tick& tick = {},
                    const FirstDestination& first_destination = {});

}  // namespace host
