// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding ahead of the filter and encoding behind it on threads of their
// own, so file work overlaps the filter's run calls (the filter itself stays
// on the calling thread). Both hand frames over through a FrameQueue, but for
// a reader with stages of its own, whose threads already read ahead.
#pragma once

#include <thread>

#include "host/ffmpeg/decode.h"
#include "host/io/video_io.h"
#include "host/run/frame_queue.h"

namespace host {

class ReadAhead {
public:
    ReadAhead(VideoReader& reader, std::size_t depth = 4);
    ~ReadAhead();             // stops and joins
    bool read(Frame& frame);  // rethrows what the reader threw
    void stop();              // ends the thread; the reader is then free again
    // Seconds in the reader (its busiest thread's, for a staged one); after stop.
    double busy() const { return busy_; }

private:
    void loop();
    VideoReader& reader_;
    StagedReader* const staged_;
    double busy_ = 0;
    FrameQueue queue_;
    std::thread thread_;
};

class WriteBehind : public VideoWriter {
public:
    // With `words`, the thread makes the buffers the caller will fill and
    // hand over (as many as can be out at once, up to 256 MB, each `words`
    // zero words) whenever it has no frame to write: their pages are faulted
    // in while the first frames are decoded, not on the filter's thread.
    // With `batch`, the thread, once it has written everything, waits for
    // that many frames (or the end): for an input that never pauses, as a
    // file does not; from a pipe each frame is written as soon as it is
    // handed over.
    WriteBehind(VideoWriter& writer, std::size_t depth = 4, std::size_t words = 0,
                std::size_t batch = 1);
    ~WriteBehind() override;
    void write(const Frame& frame) override;  // rethrows an earlier failure
    // The frame itself goes to the writer, uncopied; frame is left empty.
    void write(Frame&& frame);
    // The same, frame then holding what spare() would return.
    void write_and_take_spare(Frame& frame);
    // A buffer to fill for a later write: one the writer is done with (any
    // contents, possibly of another size), or an empty frame while there is
    // none.
    Frame spare() { return queue_.spare(); }
    void check() const;      // rethrows an earlier failure
    void finish() override;  // drains, then finishes the writer
    // Seconds in the writer, its own encoders' waits included; after finish.
    double busy() const { return busy_; }

private:
    void loop();
    void drain();
    VideoWriter& writer_;
    double busy_ = 0;
    const std::size_t words_, buffers_;
    FrameQueue queue_;
    std::thread thread_;
};

}  // namespace host
