// SPDX-License-Identifier: GPL-2.0-or-later
// Which encoder and pixel format an output gets: the container's default or
// the user's --codec and --pix-fmt, checked against what the container holds
// before anything runs.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <string>
#include <vector>

#include "host/io/video_io.h"

namespace host {

struct EncoderChoice {
    const AVCodec* codec = nullptr;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool yuv = false;    // converted with the input's matrix and tagged so; RGB otherwise
    bool alpha = false;  // the format holds alpha
    // The container counts frames (AVI): the encoder's time base is one frame.
    bool frame_time_base = false;
};

// Whether FFmpeg encodes outputs of this extension for us (.mkv .mp4 .avi .mov .webm).
bool ffmpeg_encodes(const std::string& extension);

// Throws UsageError for an unknown encoder, one the container cannot hold
// (naming those it can), a pixel format the encoder does not take, or an
// option (--codec-opt) the encoder does not have.
// With `alpha` (the input has it) a format that keeps it, where the encoder has one.
EncoderChoice choose_encoder(const std::string& path, const WriterOptions& options,
                             bool alpha = false);

// Warnings for shortcuts that do nothing with this encoder (--crf).
std::vector<std::string> encoder_warnings(const std::string& path, const WriterOptions& options);

}  // namespace host
