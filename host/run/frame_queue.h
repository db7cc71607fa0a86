// SPDX-License-Identifier: GPL-2.0-or-later
// The one queue between the host's threads: frames from a producer to a
// consumer, at most `depth` waiting, the buffers of frames done with reused
// for the next ones so a long run takes no new pages. It keeps as many spare
// buffers as can be out at once: one with each side and `depth` waiting.
// Either side may end it: the producer closes it (with the error that
// stopped it, if any), the consumer stops it (with its own error, if any).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

#include "host/io/video_io.h"

namespace host {

class FrameQueue {
public:
    // A consumer that has taken every frame waits for `batch` more (or the
    // end) before it is woken: waking a sleeping thread is the costly part
    // of a hand-over, and fewer, larger batches cost the producer less.
    explicit FrameQueue(std::size_t depth, std::size_t batch = 1)
        : depth_(depth), spares_(depth + 2), batch_(std::clamp<std::size_t>(batch, 1, depth)) {}

    // The producer's side. A buffer to fill: a spare one, or a new frame.
    Frame spare();
    // Waits for room. False once the consumer has stopped; rethrows the
    // consumer's error. With `spare`, also takes a spare buffer into it,
    // when there is one, in the same turn.
    bool push(Frame&& frame, Frame* spare = nullptr);
    // No more frames; the consumer sees `error` once it has taken the rest.
    void close(std::exception_ptr error = nullptr);

    // The consumer's side. Waits for the next frame; false at the end, or
    // when `give_up` says so (asked every 50 ms). Rethrows the producer's
    // error once every frame before it is taken.
    bool pop(Frame& frame, const std::function<bool()>& give_up = {});
    // Hands a buffer back for reuse.
    void recycle(Frame&& frame);
    // Whether a frame, or the end, is there for the consumer to take.
    bool ready() const;
    // Ends the producer's pushes, recording why.
    void stop(std::exception_ptr error = nullptr);
    // What the consumer stopped for, if anything.
    std::exception_ptr consumer_error() const;

private:
    Frame take_spare();  // with mutex_ held
    const std::size_t depth_, spares_, batch_;
    std::deque<Frame> queue_, spare_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false, stopped_ = false;
    std::exception_ptr producer_error_, consumer_error_;
};

}  // namespace host
