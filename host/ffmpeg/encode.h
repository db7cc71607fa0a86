// SPDX-License-Identifier: GPL-2.0-or-later
// Encoding with the chosen encoder, set up for the input's picture, its
// timing and its colour tags, with the user's own encoder options.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <string>

#include "host/ffmpeg/encoder_choice.h"
#include "host/io/video_io.h"

namespace host {

class Encoder {
public:
    // `global_header`: the container wants the codec's headers out of band.
    // `threads`: the codec's own threads, 0 for every usable CPU.
    Encoder(const std::string& path, const VideoInfo& info, const WriterOptions& options,
            const EncoderChoice& choice, bool global_header, int threads = 0);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    const AVCodecContext* context() const { return encoder_; }
    // The encoded picture's size: subsampled chroma pads an odd side by one.
    int coded_width() const { return encoder_->width; }
    int coded_height() const { return encoder_->height; }
    // Sends a picture (null: the end of the stream) and hands on every
    // packet that comes out, in the encoder's time base.
    void encode(AVFrame* picture, const std::function<void(AVPacket*)>& take);

private:
    void open(const VideoInfo& info, const WriterOptions& options, const EncoderChoice& choice,
              bool global_header, int threads);
    void set_quality(const WriterOptions& options);
    void set_colour(const VideoInfo& info, bool yuv);
    void release();
    std::string path_;
    AVCodecContext* encoder_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace host
