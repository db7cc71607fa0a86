// SPDX-License-Identifier: GPL-2.0-or-later
// The writer of encoded video (.mkv .mp4 .avi .mov .webm): conversion,
// encoding, and muxing with the input's audio and subtitle packets copied alongside.
extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "host/base/errors.h"
#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/encoder_choice.h"
#include "host/ffmpeg/encoder_lanes.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/ffmpeg/mux.h"
#include "host/ffmpeg/png.h"
#include "host/ffmpeg/streams.h"
#include "host/io/paths.h"

namespace host {
namespace {

class FfmpegWriter : public VideoWriter {
public:
    FfmpegWriter(const std::string& path, const VideoInfo& info, const WriterOptions& options,
                 const EncoderChoice& choice)
        : path_(path), info_(info), muxer_(path),
          encoder_(path, info, options, choice, muxer_.container()->flags & AVFMT_GLOBALHEADER) {
        add_video();
        holds_.alpha = choice.alpha;
        frame_time_base_ = choice.frame_time_base;
        if (auto* source = dynamic_cast<FfmpegReaderStreams*>(options.streams_from))
            add_copied_streams(*source);
        if (!options.comment.empty())
            av_dict_set(&muxer_.format()->metadata, "comment", options.comment.c_str(), 0);
        muxer_.open();
        const AVCodecContext* e = encoder_.context();
        to_encoder_ = std::make_unique<FromRgb>(info, e->width, e->height, e->pix_fmt, choice.yuv,
                                                choice.alpha);
        copied_packet_ = av_packet_alloc();
        if (!copied_packet_) throw HostError("out of memory");
    }

    ~FfmpegWriter() override { av_packet_free(&copied_packet_); }

    void write(const Frame& frame) override {
        AVFrame* picture = encoder_.picture(mux_);
        to_encoder_->convert(frame, picture);
        // Timestamps must rise; an input that gives them out of order keeps its order.
        const AVRational from{info_.time_base_num, info_.time_base_den};
        const AVRational to = encoder_.context()->time_base;
        const std::int64_t pts = av_rescale_q(frame.pts, from, to);
        picture->pts = written_ > 0 && pts <= last_pts_ ? last_pts_ + 1 : pts;
        last_pts_ = picture->pts;
        const std::int64_t duration = std::max<std::int64_t>(
            1, av_rescale_q(frame.duration, from, to));
        durations_[picture->pts] = duration;
        end_seconds_ = double(picture->pts + duration) * av_q2d(to);
        ++written_;
        encoder_.send(mux_);
        copy_packets(false);
    }

    // AVI counts frames at the nominal rate.
    bool keeps_timestamps() const override { return !frame_time_base_; }
    std::vector<std::string> left_out() const override {
        std::vector<std::string> out = left_out_of(info_, holds_);
        const int cw = encoder_.coded_width(), ch = encoder_.coded_height();
        if (cw != info_.width || ch != info_.height)
            out.push_back("the odd size " + std::to_string(info_.width) + "x" +
                          std::to_string(info_.height) + " (padded to " + std::to_string(cw) + "x" +
                          std::to_string(ch) + " for " +
                          pixel_format_name(encoder_.context()->pix_fmt) +
                          " by repeating the last column and row; --pix-fmt yuv444p "
                          "keeps it)");
        out.insert(out.end(), dropped_.begin(), dropped_.end());
        return out;
    }

    void finish() override {
        encoder_.finish(mux_);
        copy_packets(true);
        muxer_.finish();
    }

private:
    struct TrackMap {
        int input_index, output_index;
        AVRational input_time_base;
    };

    void add_video() {
        const AVCodecContext* e = encoder_.context();
        video_ = muxer_.new_stream();
        avcodec_parameters_from_context(video_->codecpar, e);
        video_->time_base = e->time_base;
        video_->avg_frame_rate = e->framerate;
        video_->sample_aspect_ratio = e->sample_aspect_ratio;
        const bool mov = muxer_.mov();
        if (info_.display_matrix.size() == 9) add_display_matrix(info_.display_matrix);
        // Matroska takes the display matrix from FFmpeg 7 on; MP4 keeps the
        // field order only in the H.264 stream, which is coded progressive here.
        holds_ = {true, !mov, mov || LIBAVFORMAT_VERSION_MAJOR >= 61};
    }

    void add_display_matrix(const std::vector<std::int32_t>& matrix) {
        const std::size_t bytes = 9 * sizeof(std::int32_t);
#if LIBAVFORMAT_VERSION_MAJOR < 61
        std::uint8_t* data = av_stream_new_side_data(video_, AV_PKT_DATA_DISPLAYMATRIX, bytes);
#else
        AVPacketSideData* side = av_packet_side_data_new(&video_->codecpar->coded_side_data,
                                                         &video_->codecpar->nb_coded_side_data,
                                                         AV_PKT_DATA_DISPLAYMATRIX, bytes, 0);
        std::uint8_t* data = side ? side->data : nullptr;
#endif
        if (!data) throw HostError("out of memory");
        std::memcpy(data, matrix.data(), bytes);
    }

    // The input's tags, and its audio and subtitle streams where the container takes them.
    void add_copied_streams(FfmpegReaderStreams& source) {
        source_ = &source;
        holds_.streams = true;
        copy_tags(&muxer_.format()->metadata, source.input_format()->metadata);
        copy_tags(&video_->metadata, source.video_stream()->metadata);
        video_->disposition = source.video_stream()->disposition;
        for (const CopiedTrack& t : source.copied_tracks()) {
            const AVCodecParameters* par = t.stream->codecpar;
            if (!muxer_.takes(t.stream)) {
                dropped_.push_back(
                    std::string(par->codec_type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle") +
                    " (" + avcodec_get_name(par->codec_id) + ")");
                continue;
            }
            AVStream* s = muxer_.copy_stream(t.stream);
            Muxer::copy_description(s, t.stream);
            track_map_.push_back({t.input_index, s->index, t.stream->time_base});
        }
        const std::vector<std::string>& other = source.other_streams();
        dropped_.insert(dropped_.end(), other.begin(), other.end());
        if (!track_map_.empty()) source.keep_packets();
    }

    void mux(AVPacket* packet) {
        // The encoders leave durations out; the container's last frame needs one.
        if (const auto d = durations_.find(packet->pts); d != durations_.end()) {
            if (packet->duration <= 0) packet->duration = d->second;
            durations_.erase(d);
        }
        av_packet_rescale_ts(packet, encoder_.context()->time_base, video_->time_base);
        packet->stream_index = video_->index;
        muxer_.write(packet);
    }

    // Audio and subtitle packets go out unchanged, shifted so they keep their
    // place relative to the first video frame, and no further ahead of the
    // video than the frames written so far. At the end of a shortened run
    // (--frames, interruption) packets past the last video frame are dropped.
    void copy_packets(bool at_end) {
        if (!source_) return;
        double until = end_seconds_;
        if (at_end && source_->reached_end()) {
            source_->read_remaining_packets();
            until = std::numeric_limits<double>::infinity();
        } else if (at_end) {
            source_->read_packets_until(until);
        }
        while (source_->take_packet(copied_packet_, until)) {
            const TrackMap* map = nullptr;
            for (const TrackMap& m : track_map_)
                if (m.input_index == copied_packet_->stream_index) map = &m;
            if (!map) {
                av_packet_unref(copied_packet_);
                continue;
            }
            const std::int64_t shift = std::llround(source_->video_start_seconds() /
                                                    av_q2d(map->input_time_base));
            if (copied_packet_->pts != AV_NOPTS_VALUE) copied_packet_->pts -= shift;
            if (copied_packet_->dts != AV_NOPTS_VALUE) copied_packet_->dts -= shift;
            AVStream* s = muxer_.format()->streams[map->output_index];
            av_packet_rescale_ts(copied_packet_, map->input_time_base, s->time_base);
            copied_packet_->stream_index = map->output_index;
            copied_packet_->pos = -1;
            muxer_.write(copied_packet_);
        }
    }

    std::string path_;
    VideoInfo info_;
    Muxer muxer_;
    EncoderLanes encoder_;
    const std::function<void(AVPacket*)> mux_ = [this](AVPacket* p) { mux(p); };
    std::unique_ptr<FromRgb> to_encoder_;
    AVStream* video_ = nullptr;
    AVPacket* copied_packet_ = nullptr;
    FfmpegReaderStreams* source_ = nullptr;
    std::vector<TrackMap> track_map_;
    std::vector<std::string> dropped_;  // the input's streams this container does not take
    Holds holds_;
    std::int64_t written_ = 0, last_pts_ = 0;
    std::map<std::int64_t, std::int64_t> durations_;  // by pts, until the packet comes out
    double end_seconds_ = 0;                          // where the video written so far ends
    bool frame_time_base_ = false;
};

}  // namespace

std::unique_ptr<VideoWriter> open_ffmpeg_writer(const std::string& path, const VideoInfo& info,
                                                const WriterOptions& options) {
    FramePattern pattern;
    if (frame_pattern(path, pattern))
        return open_png_sequence(pattern, info, options.first_frame, options.writers);
    if (!ffmpeg_encodes(lower_extension(path))) return nullptr;
    return std::make_unique<FfmpegWriter>(path, info, options,
                                          choose_encoder(path, options, info.alpha));
}

std::vector<std::string> check_ffmpeg_writer(const std::string& path,
                                             const WriterOptions& options) {
    FramePattern pattern;
    if (!frame_pattern(path, pattern) && ffmpeg_encodes(lower_extension(path)))
        return encoder_warnings(path, options);
    std::vector<std::string> unused;
    for (const auto& [option, given] :
         {std::pair{"--codec", !options.codec.empty()}, std::pair{"--crf", options.crf >= 0},
          std::pair{"--pix-fmt", !options.pix_fmt.empty()},
          std::pair{"--codec-opt", !options.codec_options.empty()}})
        if (given)
            unused.push_back(std::string(option) + " does nothing: " + path +
                             " is not encoded by FFmpeg");
    return unused;
}

}  // namespace host
