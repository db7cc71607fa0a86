// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/convert.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "host/base/errors.h"
#include "host/ffmpeg/exact_rgb.h"

namespace host {

std::string pixel_format_name(int format) {
    const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
    return name ? name : "unknown";
}

bool hd_size(int width, int height) { return width >= 1280 || height >= 720; }

Colour colour_of(const AVFrame* f, AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) return {SWS_CS_DEFAULT, true, "RGB"};
    Colour c{SWS_CS_ITU601, false, ""};
    std::string matrix = "BT.601";
    std::string matrix_tag;
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        c.sws_space = SWS_CS_ITU709;
        matrix = "BT.709";
        break;
    case AVCOL_SPC_FCC:
        c.sws_space = SWS_CS_FCC;
        matrix = "FCC";
        break;
    case AVCOL_SPC_SMPTE240M:
        c.sws_space = SWS_CS_SMPTE240M;
        matrix = "SMPTE 240M";
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        c.sws_space = SWS_CS_BT2020;
        matrix = "BT.2020";
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: break;
    default:
        if (hd_size(f->width, f->height)) {
            c.sws_space = SWS_CS_ITU709;
            matrix = "BT.709";
        }
        matrix_tag = " (guessed from the size)";
        break;
    }
    const bool jpeg_format = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                             format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
                             format == AV_PIX_FMT_YUVJ411P;
    bool tagged_range = true;
    if (f->color_range == AVCOL_RANGE_JPEG || jpeg_format)
        c.full_range = true;
    else if (f->color_range != AVCOL_RANGE_MPEG)
        tagged_range = false;
    c.text = matrix + matrix_tag + (c.full_range ? ", full range" : ", limited range") +
             (tagged_range ? "" : " (assumed)");
    c.guessed = !matrix_tag.empty();
    return c;
}

namespace {

void keep_buffer(void*, std::uint8_t*) {}

// The host's own rows for the planar 8-bit formats, as the scaler would
// convert them; null for anything else.
std::unique_ptr<ExactRgb> exact_rows(AVPixelFormat fmt, const Colour& colour, int width, int height,
                                     bool alpha) {
    static const bool matches = exact_rgb_follows_linked_scaler();
    if (alpha || !matches) return nullptr;
    int shift_x, shift_y;
    switch (fmt) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: shift_x = shift_y = 1; break;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        shift_x = 1;
        shift_y = 0;
        break;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P: shift_x = shift_y = 0; break;
    default: return nullptr;
    }
    switch (colour.sws_space) {
    case SWS_CS_ITU601:
    case SWS_CS_ITU709:
    case SWS_CS_FCC:
    case SWS_CS_SMPTE240M:
    case SWS_CS_BT2020: break;
    default: return nullptr;
    }
    auto exact = std::make_unique<ExactRgb>(
        width, height, shift_x, shift_y, sws_getCoefficients(colour.sws_space), colour.full_range);
    if (!exact->ok()) return nullptr;
    return exact;
}

}  // namespace

ToRgb::ToRgb() : target_(av_frame_alloc()) {
    if (!target_) throw HostError("out of memory");
}

ToRgb::~ToRgb() {
    sws_freeContext(scaler_);
    av_frame_free(&target_);
}

// Bit-exact bicubic with full chroma, on a few slice threads.
SwsContext* ToRgb::open_scaler(int width, int height, AVPixelFormat fmt, bool alpha,
                               const std::string& path) {
    SwsContext* s = sws_alloc_context();
    if (!s) throw HostError("out of memory");
    av_opt_set_int(s, "srcw", width, 0);
    av_opt_set_int(s, "srch", height, 0);
    av_opt_set_int(s, "src_format", fmt, 0);
    av_opt_set_int(s, "dstw", width, 0);
    av_opt_set_int(s, "dsth", height, 0);
    av_opt_set_int(s, "dst_format", alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(
        s, "sws_flags",
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT, 0);
    av_opt_set_int(s, "threads", threads_, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0) {
        sws_freeContext(s);
        throw HostError(path + ": cannot convert pixel format " + pixel_format_name(fmt));
    }
    return s;
}

void ToRgb::convert(const AVFrame* f, const Colour& colour, int width, int height,
                    std::uint32_t* out, const std::string& path, bool alpha) {
    const AVPixelFormat fmt = AVPixelFormat(f->format);
    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(out), nullptr, nullptr, nullptr};
    int dst_stride[4] = {width * 4, 0, 0, 0};
    if (fmt == AV_PIX_FMT_BGR0 || fmt == AV_PIX_FMT_BGRA) {
        av_image_copy_plane(dst[0], dst_stride[0], f->data[0], f->linesize[0], width * 4, height);
        return;
    }
    if (fmt != format_) {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
        // Set up once per format with the colour of that time, as the
        // scaler is.
        format_ = AV_PIX_FMT_NONE;
        exact_ = exact_rows(fmt, colour, width, height, alpha);
        if (!exact_) {
            scaler_ = open_scaler(width, height, fmt, alpha, path);
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
            if (!(d->flags & AV_PIX_FMT_FLAG_RGB))
                sws_setColorspaceDetails(
                    scaler_, sws_getCoefficients(colour.sws_space), colour.full_range ? 1 : 0,
                    sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        format_ = fmt;
    }
    if (exact_) {
        const std::uint8_t* const planes[3] = {f->data[0], f->data[1], f->data[2]};
        const int strides[3] = {f->linesize[0], f->linesize[1], f->linesize[2]};
        exact_->convert(planes, strides, out, width);
        return;
    }
    if (threads_ == 1) {
        // One thread scales in place: nothing to allocate per frame.
        if (sws_scale(scaler_, f->data, f->linesize, 0, height, dst, dst_stride) != height)
            throw HostError(path + ": cannot convert pixel format " + pixel_format_name(fmt));
        return;
    }
    // The scaler's slice threads need the picture as a frame of its own;
    // the words stay where they are.
    AVBufferRef* buffer = av_buffer_create(reinterpret_cast<std::uint8_t*>(out),
                                           std::size_t(width) * height * 4, keep_buffer, nullptr,
                                           0);
    if (!buffer) throw HostError("out of memory");
    target_->buf[0] = buffer;
    target_->data[0] = buffer->data;
    target_->linesize[0] = width * 4;
    target_->format = AV_PIX_FMT_BGR0;
    target_->width = width;
    target_->height = height;
    const int rc = sws_scale_frame(scaler_, target_, f);
    av_frame_unref(target_);
    if (rc < 0) throw HostError(path + ": cannot convert pixel format " + pixel_format_name(fmt));
}

int yuv_matrix(const VideoInfo& info) {
    switch (info.colour_matrix) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_BT2020_NCL: return info.colour_matrix;
    default: return AVCOL_SPC_SMPTE170M;
    }
}

FromRgb::FromRgb(const VideoInfo& info, int coded_width, int coded_height, AVPixelFormat format,
                 bool yuv, bool alpha)
    : width_(info.width), height_(info.height), coded_width_(coded_width),
      coded_height_(coded_height), format_(format), alpha_(alpha) {
    if (format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_GBRP ||
        format == AV_PIX_FMT_GBRAP)
        return;
    scaler_ = sws_getContext(coded_width_, coded_height_, alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0,
                             coded_width_, coded_height_, format,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                             nullptr);
    if (!scaler_) throw HostError("cannot convert RGB to " + pixel_format_name(format));
    if (yuv)
        sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(yuv_matrix(info)), 0, 0, 1 << 16, 1 << 16);
}

FromRgb::~FromRgb() { sws_freeContext(scaler_); }

void FromRgb::convert(const Frame& frame, AVFrame* to) {
    const std::uint32_t* rgb = frame.pixels.data();
    if (alpha_) {
        // A frame without alpha of its own is opaque.
        with_alpha_.resize(frame.pixels.size());
        for (std::size_t i = 0; i < with_alpha_.size(); ++i)
            with_alpha_[i] = (frame.pixels[i] & 0x00ffffffu) |
                             std::uint32_t(frame.alpha.empty() ? 255 : frame.alpha[i]) << 24;
        rgb = with_alpha_.data();
    }
    if (format_ == AV_PIX_FMT_BGR0 || format_ == AV_PIX_FMT_BGRA) {
        for (int r = 0; r < height_; ++r)
            std::memcpy(to->data[0] + std::ptrdiff_t(r) * to->linesize[0],
                        rgb + std::size_t(r) * width_, std::size_t(width_) * 4);
        return;
    }
    if (format_ == AV_PIX_FMT_GBRP || format_ == AV_PIX_FMT_GBRAP) {
        // Planes G, B, R (and A): the words split, nothing computed.
        for (int r = 0; r < height_; ++r) {
            const std::uint32_t* row = rgb + std::size_t(r) * width_;
            std::uint8_t* planes[4];
            for (int p = 0; p < 4; ++p)
                planes[p] = to->data[p] ? to->data[p] + std::ptrdiff_t(r) * to->linesize[p]
                                        : nullptr;
            for (int x = 0; x < width_; ++x) {
                planes[0][x] = std::uint8_t(row[x] >> 8);
                planes[1][x] = std::uint8_t(row[x]);
                planes[2][x] = std::uint8_t(row[x] >> 16);
                if (planes[3]) planes[3][x] = std::uint8_t(row[x] >> 24);
            }
        }
        return;
    }
    if (coded_width_ != width_ || coded_height_ != height_) {
        padded_.resize(std::size_t(coded_width_) * coded_height_);
        for (int r = 0; r < coded_height_; ++r) {
            const std::uint32_t* from = rgb + std::size_t(std::min(r, height_ - 1)) * width_;
            std::uint32_t* row = padded_.data() + std::size_t(r) * coded_width_;
            std::copy(from, from + width_, row);
            std::fill(row + width_, row + coded_width_, from[width_ - 1]);
        }
        rgb = padded_.data();
    }
    const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(rgb), nullptr, nullptr,
                                  nullptr};
    const int stride[4] = {coded_width_ * 4, 0, 0, 0};
    sws_scale(scaler_, src, stride, 0, coded_height_, to->data, to->linesize);
}

}  // namespace host
