extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/ffmpeg_internal.h"
#include "host/ffmpeg_io.h"
#include "host/plugin_host.h"

namespace host {
namespace {

void copy_rgb_into(AVFrame* f, const std::uint32_t* rgb, int width, int height) {
    for (int r = 0; r < height; ++r)
        std::memcpy(f->data[0] + std::ptrdiff_t(r) * f->linesize[0], rgb + std::size_t(r) * width,
                    std::size_t(width) * 4);
}

class FfmpegWriter : public VideoWriter {
public:
    FfmpegWriter(const std::string& path, const VideoInfo& info, const WriterOptions& options,
                 bool h264)
        : path_(path), temp_(path + ".part"), info_(info) {
        const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
        if (!container) throw HostError(path + ": no container for this extension");
        int rc = avformat_alloc_output_context2(&out_, container, nullptr, temp_.c_str());
        if (rc < 0 || !out_) throw HostError(path + ": " + av_error_text(rc));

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
        if (!encoder_) throw HostError("out of memory");
        encoder_->width = info.width;
        encoder_->height = info.height;
        encoder_->time_base = AVRational{info.rate_den, info.rate_num};
        encoder_->framerate = AVRational{info.rate_num, info.rate_den};
        encoder_->thread_count = 0;
        if (h264) {
            // 4:2:0 needs an even size; other sizes keep full chroma.
            const bool even = info.width % 2 == 0 && info.height % 2 == 0;
            encoder_->pix_fmt = even ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
            encoder_->colorspace = AVCOL_SPC_SMPTE170M;
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->color_primaries = AVCOL_PRI_SMPTE170M;
            encoder_->color_trc = AVCOL_TRC_SMPTE170M;
            av_opt_set_double(encoder_->priv_data, "crf", options.crf, 0);
            av_opt_set(encoder_->priv_data, "preset", "medium", 0);
        } else {
            encoder_->pix_fmt = AV_PIX_FMT_BGR0;
            encoder_->colorspace = AVCOL_SPC_RGB;
            encoder_->level = 3;
            encoder_->gop_size = 1;
            av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
            // Slices let the encoder spread a frame over its threads.
            av_opt_set_int(encoder_->priv_data, "slices", 16, 0);
        }
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(encoder_, codec, nullptr);
        if (rc < 0)
            throw HostError(path + ": cannot open the " + codec->name + " encoder: " +
                            av_error_text(rc));
        video_ = avformat_new_stream(out_, nullptr);
        if (!video_) throw HostError("out of memory");
        avcodec_parameters_from_context(video_->codecpar, encoder_);
        video_->time_base = encoder_->time_base;
        video_->avg_frame_rate = encoder_->framerate;

        if (auto* audio = dynamic_cast<FfmpegReaderAudio*>(options.audio_from)) {
            audio_source_ = audio;
            for (const AudioTrack& t : audio->audio_tracks()) {
                if (avformat_query_codec(out_->oformat, t.parameters->codec_id,
                                         FF_COMPLIANCE_NORMAL) != 1) {
                    const char* name = avcodec_get_name(t.parameters->codec_id);
                    dropped_audio_ += std::string(dropped_audio_.empty() ? "" : ", ") + name;
                    continue;
                }
                AVStream* s = avformat_new_stream(out_, nullptr);
                if (!s) throw HostError("out of memory");
                avcodec_parameters_copy(s->codecpar, t.parameters);
                s->codecpar->codec_tag = 0;
                s->time_base = t.time_base;
                audio_map_.push_back({t.input_index, s->index, t.time_base});
            }
            if (!audio_map_.empty()) audio->keep_audio();
        }

        if (!options.comment.empty()) av_dict_set(&out_->metadata, "comment", options.comment.c_str(), 0);
        rc = avio_open(&out_->pb, temp_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw HostError("cannot write " + path + ": " + av_error_text(rc));
        opened_file_ = true;
        rc = avformat_write_header(out_, nullptr);
        if (rc < 0) throw HostError("cannot write " + path + ": " + av_error_text(rc));

        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        audio_packet_ = av_packet_alloc();
        if (!frame_ || !packet_ || !audio_packet_) throw HostError("out of memory");
        frame_->format = encoder_->pix_fmt;
        frame_->width = info.width;
        frame_->height = info.height;
        if (av_frame_get_buffer(frame_, 0) < 0) throw HostError("out of memory");
        if (h264) {
            scaler_ = sws_getContext(info.width, info.height, AV_PIX_FMT_BGR0, info.width,
                                     info.height, encoder_->pix_fmt,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                     nullptr, nullptr);
            if (!scaler_) throw HostError("cannot convert RGB for the H.264 encoder");
            sws_setColorspaceDetails(scaler_, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
        }
    }

    ~FfmpegWriter() override {
        if (out_ && opened_file_) avio_closep(&out_->pb);
        if (!finished_ && opened_file_) std::remove(temp_.c_str());
        sws_freeContext(scaler_);
        av_packet_free(&audio_packet_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&encoder_);
        avformat_free_context(out_);
    }

    void write(const Frame& frame) override {
        int rc = av_frame_make_writable(frame_);
        if (rc < 0) throw HostError("out of memory");
        if (scaler_) {
            const std::uint8_t* src[4] = {reinterpret_cast<const std::uint8_t*>(frame.pixels.data()),
                                          nullptr, nullptr, nullptr};
            const int stride[4] = {info_.width * 4, 0, 0, 0};
            sws_scale(scaler_, src, stride, 0, info_.height, frame_->data, frame_->linesize);
        } else {
            copy_rgb_into(frame_, frame.pixels.data(), info_.width, info_.height);
        }
        frame_->pts = written_++;
        encode(frame_);
        copy_audio(false);
    }

    void finish() override {
        encode(nullptr);
        copy_audio(true);
        int rc = av_write_trailer(out_);
        if (rc < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        rc = avio_closep(&out_->pb);
        opened_file_ = false;
        if (rc < 0) {
            std::remove(temp_.c_str());
            throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        }
        if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
            std::remove(temp_.c_str());
            throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
        }
        finished_ = true;
        if (!dropped_audio_.empty())
            std::fprintf(stderr, "velvane: audio not copied (%s): %s does not take it\n",
                         dropped_audio_.c_str(), out_->oformat->name);
    }

private:
    struct AudioMap {
        int input_index, output_index;
        AVRational input_time_base;
    };

    void encode(AVFrame* f) {
        int rc = avcodec_send_frame(encoder_, f);
        if (rc < 0) throw HostError("cannot encode " + path_ + ": " + av_error_text(rc));
        for (;;) {
            rc = avcodec_receive_packet(encoder_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw HostError("cannot encode " + path_ + ": " + av_error_text(rc));
            av_packet_rescale_ts(packet_, encoder_->time_base, video_->time_base);
            packet_->stream_index = video_->index;
            rc = av_interleaved_write_frame(out_, packet_);
            if (rc < 0) throw HostError("cannot write " + path_ + ": " + av_error_text(rc));
        }
    }

    // Audio packets go out unchanged, shifted so they keep their place
    // relative to the first video frame, and no further ahead of the video
    // than the frames written so far. At the end of a shortened run
    // (--frames, interruption) audio past the last video frame is dropped.
    void copy_audio(bool at_end) {
        if (!audio_source_) return;
        double until = double(written_) * info_.rate_den / info_.rate_num;
        if (at_end && audio_source_->reached_end()) {
            audio_source_->read_remaining_audio();
            until = std::numeric_limits<double>::infinity();
        }
        while (audio_source_->take_audio(audio_packet_, until)) {
            const AudioMap* map = nullptr;
            for (const AudioMap& m : audio_map_)
                if (m.input_index == audio_packet_->stream_index) map = &m;
            if (!map) {
                av_packet_unref(audio_packet_);
                continue;
            }
            const std::int64_t shift = std::llround(audio_source_->video_start_seconds() /
                                                    av_q2d(map->input_time_base));
            if (audio_packet_->pts != AV_NOPTS_VALUE) audio_packet_->pts -= shift;
            if (audio_packet_->dts != AV_NOPTS_VALUE) audio_packet_->dts -= shift;
            AVStream* s = out_->streams[map->output_index];
            av_packet_rescale_ts(audio_packet_, map->input_time_base, s->time_base);
            audio_packet_->stream_index = map->output_index;
            audio_packet_->pos = -1;
            const int rc = av_interleaved_write_frame(out_, audio_packet_);
            if (rc < 0) throw HostError("cannot write audio to " + path_ + ": " + av_error_text(rc));
        }
    }

    std::string path_, temp_;
    VideoInfo info_;
    AVFormatContext* out_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* video_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPacket* audio_packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    FfmpegReaderAudio* audio_source_ = nullptr;
    std::vector<AudioMap> audio_map_;
    std::string dropped_audio_;
    std::int64_t written_ = 0;
    bool opened_file_ = false, finished_ = false;
};

// Checks that a pattern holds exactly one integer conversion (%d, %04d).
bool valid_pattern(const std::string& pattern) {
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        ++i;
        if (i < pattern.size() && pattern[i] == '%') continue;
        while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
        if (i >= pattern.size() || pattern[i] != 'd') return false;
        ++conversions;
    }
    return conversions == 1;
}

// One PNG file per frame, numbered from 0. On failure or interruption before
// finish, every file written so far is removed.
class PngSequenceWriter : public VideoWriter {
public:
    PngSequenceWriter(const std::string& pattern, const VideoInfo& info, std::int64_t first)
        : pattern_(pattern), info_(info), first_(first) {
        if (!valid_pattern(pattern))
            throw HostError("output pattern " + pattern + " needs exactly one %d (as in frame%04d.png)");
        // Fail early when the folder cannot take files.
        const std::string probe = name_of(first_) + ".part";
        std::FILE* f = std::fopen(probe.c_str(), "wb");
        if (!f) throw HostError("cannot write " + name_of(first_) + ": " + std::strerror(errno));
        std::fclose(f);
        std::remove(probe.c_str());
    }
    ~PngSequenceWriter() override {
        if (!finished_)
            for (const std::string& n : written_) std::remove(n.c_str());
    }
    void write(const Frame& frame) override {
        const std::string name = name_of(first_ + std::int64_t(written_.size()));
        write_png(name, frame.pixels.data(), info_.width, info_.height);
        written_.push_back(name);
    }
    void finish() override { finished_ = true; }

private:
    std::string name_of(std::int64_t index) const {
        char buffer[4096];
        std::snprintf(buffer, sizeof buffer, pattern_.c_str(), int(index));
        return buffer;
    }
    std::string pattern_;
    VideoInfo info_;
    std::int64_t first_;
    std::vector<std::string> written_;
    bool finished_ = false;
};

}  // namespace

void write_png(const std::string& path, const std::uint32_t* rgb, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw HostError("no PNG encoder is available");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    std::string error;
    if (!ctx || !f || !p) error = "out of memory";
    if (error.empty()) {
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = AVRational{1, 25};
        if (avcodec_open2(ctx, codec, nullptr) < 0) error = "cannot open the PNG encoder";
    }
    if (error.empty()) {
        f->format = AV_PIX_FMT_RGB24;
        f->width = width;
        f->height = height;
        if (av_frame_get_buffer(f, 0) < 0) error = "out of memory";
    }
    if (error.empty()) {
        for (int r = 0; r < height; ++r) {
            std::uint8_t* row = f->data[0] + std::ptrdiff_t(r) * f->linesize[0];
            for (int c = 0; c < width; ++c) {
                const std::uint32_t w = rgb[std::size_t(r) * width + c];
                row[3 * c] = std::uint8_t(w >> 16);
                row[3 * c + 1] = std::uint8_t(w >> 8);
                row[3 * c + 2] = std::uint8_t(w);
            }
        }
        if (avcodec_send_frame(ctx, f) < 0 || avcodec_send_frame(ctx, nullptr) < 0 ||
            avcodec_receive_packet(ctx, p) < 0)
            error = "cannot encode the PNG picture";
    }
    if (error.empty()) {
        const std::string temp = path + ".part";
        std::FILE* out = std::fopen(temp.c_str(), "wb");
        if (!out) {
            error = "cannot write " + path + ": " + std::strerror(errno);
        } else {
            const bool ok = std::fwrite(p->data, 1, std::size_t(p->size), out) == std::size_t(p->size);
            const bool closed = std::fclose(out) == 0;
            if (!ok || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
                error = "cannot write " + path + ": " + std::strerror(errno);
                std::remove(temp.c_str());
            }
        }
    }
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    if (!error.empty()) throw HostError(error);
}

std::unique_ptr<VideoWriter> open_ffmpeg_writer(const std::string& path, const VideoInfo& info,
                                                const WriterOptions& options) {
    if (path.find('%') != std::string::npos) return std::make_unique<PngSequenceWriter>(path, info, options.first_frame);
    std::string ext;
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos) ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mkv") return std::make_unique<FfmpegWriter>(path, info, options, false);
    if (ext == ".mp4") return std::make_unique<FfmpegWriter>(path, info, options, true);
    return nullptr;
}

}  // namespace host
