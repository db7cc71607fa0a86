// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures between FFmpeg's pixel formats and the host's RGB words, with the
// colour matrix each side is taken to use.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/io/video_io.h"

struct SwsContext;

namespace host {

std::string pixel_format_name(int format);

// Players take an untagged picture of 1280x720 or more as BT.709 (HD), a
// smaller one as BT.601.
bool hd_size(int width, int height);

// How a decoded picture's samples are turned into RGB.
struct Colour {
    int sws_space;  // also the matrix's code point in the colour tags
    bool full_range;
    std::string text;
    bool guessed = false;
};

// As the picture's own tags say, with the size's guess for an untagged matrix.
Colour colour_of(const AVFrame* f, AVPixelFormat format);

class ExactRgb;

// Decoded pictures into RGB words: copied as they are when already BGR0 or
// BGRA, through the host's own rows for 8-bit planar YUV without alpha (the
// words swscale gives, faster), through swscale otherwise.
class ToRgb {
public:
    ToRgb();
    ~ToRgb();
    ToRgb(const ToRgb&) = delete;
    ToRgb& operator=(const ToRgb&) = delete;
    // width x height words into out; `path` names the input in errors.
    // With `alpha`, the top byte of each word holds the picture's alpha.
    void convert(const AVFrame* f, const Colour& colour, int width, int height, std::uint32_t* out,
                 const std::string& path, bool alpha = false);

    // The conversion's own threads (default 1).
    void set_threads(int threads) { threads_ = threads; }

private:
    SwsContext* open_scaler(int width, int height, AVPixelFormat fmt, bool alpha,
                            const std::string& path);
    SwsContext* scaler_ = nullptr;
    std::unique_ptr<ExactRgb> exact_;
    AVFrame* target_ = nullptr;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    int threads_ = 1;
};

// The matrix for YUV output: the input's, BT.601 for RGB sources. Colour
// tag code points and the scaler's matrix numbers agree.
int yuv_matrix(const VideoInfo& info);

// RGB words into the encoder's pictures: BGR0 copied, GBRP split into its
// planes, anything else through swscale (YUV with the input's matrix), an
// odd size for subsampled chroma padded by repeating the last column and row.
class FromRgb {
public:
    // With `alpha`, each frame's alpha goes into the picture's alpha.
    FromRgb(const VideoInfo& info, int coded_width, int coded_height, AVPixelFormat format,
            bool yuv, bool alpha = false);
    ~FromRgb();
    FromRgb(const FromRgb&) = delete;
    FromRgb& operator=(const FromRgb&) = delete;
    void convert(const Frame& frame, AVFrame* to);

private:
    int width_, height_, coded_width_, coded_height_;
    AVPixelFormat format_;
    bool alpha_;
    std::vector<std::uint32_t> with_alpha_;  // the words with alpha in their top byte
    SwsContext* scaler_ = nullptr;
    std::vector<std::uint32_t> padded_;
};

}  // namespace host
