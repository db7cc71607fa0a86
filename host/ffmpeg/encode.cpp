// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/encode.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "common/usable_cpus.h"
#include "host/base/errors.h"
#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/log.h"

namespace host {

Encoder::Encoder(const std::string& path, const VideoInfo& info, const WriterOptions& options,
                 const EncoderChoice& choice, bool global_header, int threads)
    : path_(path) {
    // A constructor that throws runs no destructor: release here.
    try {
        open(info, options, choice, global_header, threads);
    } catch (...) {
        release();
        throw;
    }
}

void Encoder::open(const VideoInfo& info, const WriterOptions& options, const EncoderChoice& choice,
                   bool global_header, int threads) {
    const AVCodec* codec = choice.codec;
    encoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!encoder_ || !packet_) throw HostError("out of memory");
    // Subsampled chroma needs sides it divides: an odd size is padded by
    // repeating the last column and row.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(choice.format);
    const int wstep = 1 << d->log2_chroma_w, hstep = 1 << d->log2_chroma_h;
    encoder_->width = (info.width + wstep - 1) / wstep * wstep;
    encoder_->height = (info.height + hstep - 1) / hstep * hstep;
    // The input's own time base, so every frame keeps its timestamp; a
    // container that counts frames gets one frame as its unit.
    encoder_->time_base = choice.frame_time_base
                              ? AVRational{info.rate_den, info.rate_num}
                              : AVRational{info.time_base_num, info.time_base_den};
    encoder_->framerate = AVRational{info.rate_num, info.rate_den};
    encoder_->thread_count = threads > 0 ? threads : usable_cpus();
    if (info.sar_num > 0) encoder_->sample_aspect_ratio = AVRational{info.sar_num, info.sar_den};
    switch (info.field_order) {
    case FieldOrder::progressive: encoder_->field_order = AV_FIELD_PROGRESSIVE; break;
    case FieldOrder::top_first: encoder_->field_order = AV_FIELD_TT; break;
    case FieldOrder::bottom_first: encoder_->field_order = AV_FIELD_BB; break;
    case FieldOrder::unknown: break;
    }
    encoder_->pix_fmt = choice.format;
    set_quality(options);
    set_colour(info, choice.yuv);
    if (global_header) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* given = nullptr;
    for (const auto& [key, value] : options.codec_options)
        av_dict_set(&given, key.c_str(), value.c_str(), 0);
    const int rc = avcodec_open2(encoder_, codec, &given);
    av_dict_free(&given);
    if (rc < 0)
        throw HostError(path_ + ": cannot open the " + codec->name +
                        " encoder: " + av_error_text(rc));
}

// This host's defaults for the encoders it picks itself; --crf where the
// encoder has it. --codec-opt, given at open, overrides them all.
void Encoder::set_quality(const WriterOptions& options) {
    void* own = encoder_->priv_data;
    const std::string name = encoder_->codec->name;
    // x264 takes a crf over a qp: one asked for (qp=0, lossless) wins.
    bool qp = false;
    for (const auto& kv : options.codec_options) qp = qp || kv.first == "qp";
    const auto set_crf = [&](int fallback) {
        const int crf = options.crf >= 0 ? options.crf : fallback;
        if (av_opt_set_double(own, "crf", crf, 0) < 0)
            throw HostError("--crf " + std::to_string(crf) + " is outside what " + name + " takes");
    };
    if (name == "libx264" || name == "libx264rgb") {
        if (!qp) set_crf(18);
        av_opt_set(own, "preset", "medium", 0);
    } else if (name == "libvpx-vp9") {
        // Constant quality rather than libvpx's low default bit rate.
        set_crf(31);
        encoder_->bit_rate = 0;
    } else if (name == "ffv1") {
        encoder_->level = 3;
        encoder_->gop_size = 1;
        av_opt_set_int(own, "slicecrc", 1, 0);
        // Slices let the encoder spread a frame over its threads. The count
        // is the codec context's own field: FFV1 has no private option of
        // that name, and without it a 1080p frame is coded in 4 slices.
        encoder_->slices = 16;
    } else if (options.crf >= 0 && own) {
        set_crf(options.crf);
    }
}

void Encoder::set_colour(const VideoInfo& info, bool yuv) {
    if (yuv) {
        // Back to YUV with the matrix the input was decoded with, tagged so.
        encoder_->colorspace = AVColorSpace(yuv_matrix(info));
        encoder_->color_range = AVCOL_RANGE_MPEG;
    } else {
        encoder_->colorspace = AVCOL_SPC_RGB;
        if (info.colour_matrix == AVCOL_SPC_UNSPECIFIED) {
            // An RGB source passes its own tags on.
            encoder_->color_primaries = AVColorPrimaries(info.colour_primaries);
            encoder_->color_trc = AVColorTransferCharacteristic(info.colour_transfer);
        }
    }
    // The samples stay in the source's primaries and transfer; an
    // untagged source gets those of the matrix it was taken as.
    if (info.colour_matrix != AVCOL_SPC_UNSPECIFIED || yuv) {
        // BT.709, BT.601 625 and 525 lines; the two BT.601 share a transfer.
        const int matrix = yuv_matrix(info);
        const bool known = matrix == AVCOL_SPC_BT709 || matrix == AVCOL_SPC_BT470BG ||
                           matrix == AVCOL_SPC_SMPTE170M;
        const int primaries = known ? matrix : AVCOL_PRI_UNSPECIFIED;
        const int transfer = !known                      ? AVCOL_TRC_UNSPECIFIED
                             : matrix == AVCOL_SPC_BT709 ? AVCOL_TRC_BT709
                                                         : AVCOL_TRC_SMPTE170M;
        encoder_->color_primaries = AVColorPrimaries(
            info.colour_primaries != AVCOL_PRI_UNSPECIFIED ? info.colour_primaries : primaries);
        encoder_->color_trc = AVColorTransferCharacteristic(
            info.colour_transfer != AVCOL_TRC_UNSPECIFIED ? info.colour_transfer : transfer);
    }
}

Encoder::~Encoder() { release(); }

void Encoder::release() {
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
}

void Encoder::encode(AVFrame* picture, const std::function<void(AVPacket*)>& take) {
    int rc = avcodec_send_frame(encoder_, picture);
    if (rc < 0) throw HostError("cannot encode " + path_ + ": " + av_error_text(rc));
    for (;;) {
        rc = avcodec_receive_packet(encoder_, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw HostError("cannot encode " + path_ + ": " + av_error_text(rc));
        take(packet_);
    }
}

}  // namespace host
