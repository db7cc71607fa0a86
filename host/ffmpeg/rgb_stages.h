// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding on a thread of its own and the conversion to RGB on several at
// once: consecutive pictures go to consecutive converters, each with its own
// scaler, and come out in the order they were decoded. A ring of slots, each
// a picture and its frame's buffers, bounds how far decoding runs ahead; the
// buffers go round the ring and the caller's frames, so a long run takes no
// new pages.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/log.h"
#include "host/io/video_io.h"

namespace host {

class RgbStages {
public:
    struct Work {
        // On the decoding thread: the next picture into `picture`, with its
        // frame's number and timing in `frame` and whether it was concealed;
        // false at the end. What it throws ends the input, after the frames
        // before.
        std::function<bool(AVFrame* picture, Frame& frame, bool& damaged)> decode;
        // On a converter thread: the picture's pixels into `frame`.
        std::function<void(ToRgb& to_rgb, const AVFrame* picture, Frame& frame)> convert;
        // On each converter thread while it waits for its first picture:
        // buffers for a frame, which the first conversion then fills, so
        // their pages are faulted in beside the first decode, not after it.
        std::function<void(Frame& frame)> prepare;
        // Lines the decoding thread and the first converter log belong to it;
        // the other converters' lines repeat the first's and are muted.
        LogOwner* log_owner = nullptr;
    };

    // `converters` threads (at least 1), decoding at most `ahead` frames
    // beyond those being converted.
    RgbStages(Work work, int converters, int ahead);
    ~RgbStages();  // stops
    RgbStages(const RgbStages&) = delete;
    RgbStages& operator=(const RgbStages&) = delete;

    // Starts the threads, if they are not running and the input has not ended.
    void begin();
    // The next frame, in order, the threads started on the first call; false
    // at the end, or when `give_up` says so (asked every 50 ms while
    // waiting). Rethrows what decoding or conversion threw at that frame.
    bool read(Frame& frame, bool& damaged, const std::function<bool()>& give_up = {});
    // Ends the threads; the frames already decoded are converted and kept
    // for the next reads, which start the threads again.
    void stop();
    // On the decoding thread: waits until every picture it handed out is
    // converted, so that what the converters log is in before it goes on.
    void settle();
    // The busiest thread's seconds of work (decoding, or one converter's
    // share), waits left out: what the stage would take on its own.
    double busy() const;
    int converters() const { return int(converters_.size()); }

private:
    enum class State { free, converting, done };
    struct Slot {
        AVFrame* picture = nullptr;
        Frame frame;
        bool damaged = false;
        std::exception_ptr error;
        std::int64_t seq = -1;
        State state = State::free;
    };
    struct Converter {
        ToRgb to_rgb;
        double busy = 0;
        std::thread thread;
        std::condition_variable work_ready;  // its next picture, or the end
    };

    void start();
    void decode_loop();
    void convert_loop(int index, std::int64_t first, bool prepare);
    Slot& slot(std::int64_t seq) { return slots_[std::size_t(seq % std::int64_t(slots_.size()))]; }
    // Whether the decoder, waiting for room, may go on: `refill_` slots free.
    bool room_to_refill() { return slot(handed_ + refill_ - 1).state == State::free; }
    void wake_converters();

    Work work_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<Converter>> converters_;
    std::thread decoder_;
    double decode_busy_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable room_, done_;
    bool running_ = false, stopping_ = false, decoder_gone_ = false;
    // A decoder that found the ring full waits until it can fill several
    // slots, so the reader wakes it once for those, not for every frame.
    std::int64_t refill_ = 1;
    bool waiting_for_room_ = false;
    // Frames counted from the first: handed to converters, converted, taken.
    std::int64_t handed_ = 0, converted_ = 0, taken_ = 0;
    std::int64_t end_at_ = -1;  // the frame where the input ends, once known
    std::exception_ptr end_error_;
};

}  // namespace host
