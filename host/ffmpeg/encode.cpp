#include "host/ffmpeg/encode.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "common/usable_cpus.h"
#include "host/base/errors.h"
#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/log.h"

namespace host {

Encoder::Encoder(const std::string& path, const VideoInfo& info, const WriterOptions& options,
                 bool h264, bool global_header, int threads)
    : path_(path) {
    // A constructor that throws runs no destructor: release here.
    try {
        open(info, options, h264, global_header, threads);
    } catch (...) {
        release();
        throw;
    }
}

void Encoder::open(const VideoInfo& info, const WriterOptions& options, bool h264,
                   bool global_header, int threads) {
    const std::string& path = path_;
    const AVCodec* codec = nullptr;
    if (h264) {
        codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            throw HostError("no H.264 encoder is available for " + path +
                            "; write .mkv (FFV1) instead");
    } else {
        codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        if (!codec) throw HostError("no FFV1 encoder is available for " + path);
    }
    encoder_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    if (!encoder_ || !packet_) throw HostError("out of memory");
    // 4:2:0 needs even sides: an odd size is padded by repeating the last
    // column and row, unless 4:4:4 is asked for.
    const bool pad = h264 && !options.yuv444;
    encoder_->width = pad ? (info.width + 1) & ~1 : info.width;
    encoder_->height = pad ? (info.height + 1) & ~1 : info.height;
    // The input's own time base, so every frame keeps its timestamp.
    encoder_->time_base = AVRational{info.time_base_num, info.time_base_den};
    encoder_->framerate = AVRational{info.rate_num, info.rate_den};
    encoder_->thread_count = threads > 0 ? threads : usable_cpus();
    if (info.sar_num > 0) encoder_->sample_aspect_ratio = AVRational{info.sar_num, info.sar_den};
    switch (info.field_order) {
        case FieldOrder::progressive: encoder_->field_order = AV_FIELD_PROGRESSIVE; break;
        case FieldOrder::top_first: encoder_->field_order = AV_FIELD_TT; break;
        case FieldOrder::bottom_first: encoder_->field_order = AV_FIELD_BB; break;
        case FieldOrder::unknown: break;
    }
    if (h264) {
        encoder_->pix_fmt = options.yuv444 ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
        av_opt_set_double(encoder_->priv_data, "crf", options.crf, 0);
        av_opt_set(encoder_->priv_data, "preset", "medium", 0);
    } else {
        encoder_->pix_fmt = AV_PIX_FMT_BGR0;
        encoder_->level = 3;
        encoder_->gop_size = 1;
        av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
        // Slices let the encoder spread a frame over its threads.
        av_opt_set_int(encoder_->priv_data, "slices", 16, 0);
    }
    set_colour(info, h264);
    if (global_header) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(encoder_, codec, nullptr);
    if (rc < 0)
        throw HostError(path + ": cannot open the " + codec->name + " encoder: " + av_error_text(rc));
}

void Encoder::set_colour(const VideoInfo& info, bool h264) {
    if (h264) {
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
    if (info.colour_matrix != AVCOL_SPC_UNSPECIFIED || h264) {
        // BT.709, BT.601 625 and 525 lines; the two BT.601 share a transfer.
        const int matrix = yuv_matrix(info);
        const bool known = matrix == AVCOL_SPC_BT709 || matrix == AVCOL_SPC_BT470BG ||
                           matrix == AVCOL_SPC_SMPTE170M;
        const int primaries = known ? matrix : AVCOL_PRI_UNSPECIFIED;
        const int transfer = !known ? AVCOL_TRC_UNSPECIFIED
                             : matrix == AVCOL_SPC_BT709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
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
