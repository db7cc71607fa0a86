// Encoding: FFV1 (lossless RGB, for .mkv) or H.264 (for .mp4) set up for the
// input's picture, its timing and its colour tags.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <string>

#include "host/io/video_io.h"

namespace host {

class Encoder {
public:
    // `global_header`: the container wants the codec's headers out of band.
    // `threads`: the codec's own threads, 0 for every usable CPU.
    Encoder(const std::string& path, const VideoInfo& info, const WriterOptions& options, bool h264,
            bool global_header, int threads = 0);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    const AVCodecContext* context() const { return encoder_; }
    // The encoded picture's size: 4:2:0 pads an odd side by one.
    int coded_width() const { return encoder_->width; }
    int coded_height() const { return encoder_->height; }
    // Sends a picture (null: the end of the stream) and hands on every
    // packet that comes out, in the encoder's time base.
    void encode(AVFrame* picture, const std::function<void(AVPacket*)>& take);

private:
    void open(const VideoInfo& info, const WriterOptions& options, bool h264, bool global_header,
              int threads);
    void set_colour(const VideoInfo& info, bool h264);
    void release();
    std::string path_;
    AVCodecContext* encoder_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace host
