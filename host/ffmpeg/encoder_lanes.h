// SPDX-License-Identifier: GPL-2.0-or-later
// Several encoders of the same settings coding consecutive frames at once.
// A codec that codes every frame on its own (FFV1 at GOP 1) gives the same
// stream whichever instance coded a frame, so frame k goes to lane k mod N
// and the packets are handed on in frame order. With one lane the encoder
// runs on the calling thread, as any codec with delayed frames needs.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "host/base/job_thread.h"
#include "host/ffmpeg/encode.h"

namespace host {

// How many FFV1 encoders one writer runs at once, and each one's threads:
// several only for a writer on its own (`writers` 1), within the usable CPUs
// and about 3 GB for the encoders (about 160 bytes a pixel each); the usable
// CPUs shared among the lanes (0: all of them, as for segments' encoders).
int ffv1_lanes(int width, int height, int writers);
int ffv1_lane_threads(int lanes, int writers);

class EncoderLanes {
public:
    // FFV1 at its own settings gets as many lanes as ffv1_lanes says; any
    // other encoder, or FFV1 given options of the user's (which may code
    // frames from others), one lane with every usable CPU.
    EncoderLanes(const std::string& path, const VideoInfo& info, const WriterOptions& options,
                 const EncoderChoice& choice, bool global_header);
    ~EncoderLanes();
    EncoderLanes(const EncoderLanes&) = delete;
    EncoderLanes& operator=(const EncoderLanes&) = delete;

    // Lane 0's context: every lane's headers are the same, the stream carries these.
    const AVCodecContext* context() const { return lanes_[0]->encoder.context(); }
    int coded_width() const { return lanes_[0]->encoder.coded_width(); }
    int coded_height() const { return lanes_[0]->encoder.coded_height(); }

    // The picture to fill for the next frame. Its lane's previous frame is
    // the oldest still coding: its packets are handed to `take` first.
    AVFrame* picture(const std::function<void(AVPacket*)>& take);
    // Starts coding the picture just filled.
    void send(const std::function<void(AVPacket*)>& take);
    // Hands on every packet still to come, in order.
    void finish(const std::function<void(AVPacket*)>& take);

private:
    struct Lane {
        Lane(const std::string& path, const VideoInfo& info, const WriterOptions& options,
             const EncoderChoice& choice, bool global_header, int threads)
            : encoder(path, info, options, choice, global_header, threads) {}
        Encoder encoder;
        AVFrame* picture = nullptr;
        std::vector<AVPacket*> packets;     // reused from frame to frame
        std::size_t ready = 0;              // packets of the last frame coded
        std::unique_ptr<JobThread> worker;  // none with one lane
    };
    void code(Lane& lane, AVFrame* picture);
    // Waits for the lane's frame and hands its packets on.
    void collect(Lane& lane, const std::function<void(AVPacket*)>& take);
    void check_headers() const;
    void stop();
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::size_t next_ = 0;  // the lane of the next frame
};

}  // namespace host
