// SPDX-License-Identifier: GPL-2.0-or-later
// The FFmpeg reader's own threads: decoding on one, the conversion to RGB on
// several, for a caller that reads ahead of the filter.
#pragma once

#include <functional>

#include "host/io/video_io.h"

namespace host {

// How many threads convert decoded pictures to RGB at once for a
// width x height input: enough that the conversion keeps ahead of the
// filter, within the CPUs this process may use.
int rgb_converter_threads(int width, int height);

// A reader whose decoding and conversion run on threads of their own. The
// frames, their order and what is thrown at which frame are those of read().
class StagedReader {
public:
    virtual ~StagedReader() = default;
    // As VideoReader::read, the threads started on the first call; false
    // also when `give_up` says so (asked every 50 ms while waiting).
    virtual bool read_staged(Frame& frame, const std::function<bool()>& give_up) = 0;
    // Starts the threads now, so decoding runs while the caller gets ready
    // (the reader's other calls are then off limits, as after a read).
    virtual void begin_stages() = 0;
    // Ends the threads, keeping what they decoded for the next read; the
    // reader is then free for its other calls.
    virtual void stop_stages() = 0;
    // Seconds of the stages' busiest thread, decoding or converting.
    virtual double stages_busy() const = 0;
    // The converters' count, before the first staged read; by default
    // rgb_converter_threads of the frame size.
    virtual void set_converter_threads(int threads) = 0;
};

}  // namespace host
