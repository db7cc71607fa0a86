// SPDX-License-Identifier: GPL-2.0-or-later
// Segment files joined by copying their packets: behind velvane join and velvane run --jobs.
#include "host/ffmpeg/join.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "host/ffmpeg/log.h"
#include "host/ffmpeg/mux.h"
#include "host/base/errors.h"
#include "host/io/video_io.h"

namespace host {
namespace {

struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
};

// Only the header: our own segment files say what is needed there.
void open_input(Input& in, const std::string& path) {
    const int rc = avformat_open_input(&in.format, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw HostError("cannot open " + path + ": " + av_error_text(rc));
}

bool copied_type(AVMediaType type) {
    return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

bool has_copied_streams(const Input& in) {
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
        if (copied_type(in.format->streams[i]->codecpar->codec_type)) return true;
    return false;
}

// The one video stream of a segment file.
const AVStream* video_of(const Input& in, const std::string& path) {
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
        if (in.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (video) throw HostError(path + " holds more than one video stream; not a segment");
            video = in.format->streams[i];
        }
    if (!video) throw HostError(path + " has no video stream");
    return video;
}

std::string size_text(const AVCodecParameters* p) {
    return std::to_string(p->width) + "x" + std::to_string(p->height);
}

// A mismatch between two pieces that a packet copy cannot bridge, or empty.
std::string mismatch(const AVStream* a, const AVStream* b) {
    const AVCodecParameters *pa = a->codecpar, *pb = b->codecpar;
    if (pa->width != pb->width || pa->height != pb->height)
        return "frames of " + size_text(pb) + ", not " + size_text(pa);
    if (pa->codec_id != pb->codec_id)
        return std::string(avcodec_get_name(pb->codec_id)) + " video, not " +
               avcodec_get_name(pa->codec_id);
    if (pa->format != pb->format) return "another pixel format";
    if (av_cmp_q(a->avg_frame_rate, b->avg_frame_rate) != 0) return "another frame rate";
    if (pa->extradata_size != pb->extradata_size ||
        (pa->extradata_size > 0 &&
         std::memcmp(pa->extradata, pb->extradata, std::size_t(pa->extradata_size)) != 0))
        return "other encoder settings";
    return {};
}

struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};

// Audio of the original input, shifted so it keeps its place relative to the
// input's first video frame.
class AudioSource {
public:
    AudioSource(const std::string& path, Muxer& muxer, double until) : until_(until) {
        AVFormatContext* out = muxer.format();
        open_input(in_, path);
        const AVStream* video = nullptr;
        for (unsigned i = 0; i < in_.format->nb_streams; ++i)
            if (in_.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video)
                video = in_.format->streams[i];
        // The tags go with the input whether it has audio or not.
        copy_tags(&out->metadata, in_.format->metadata);
        if (video) {
            copy_tags(&out->streams[0]->metadata, video->metadata);
            out->streams[0]->disposition = video->disposition;
        }
        if (!has_copied_streams(in_)) {
            ended_ = true;
            return;
        }
        // Decoding a little tells where the video starts, which the audio keeps its place to.
        const int rc = avformat_find_stream_info(in_.format, nullptr);
        if (rc < 0)
            throw HostError(path + ": cannot read stream information: " + av_error_text(rc));
        if (video && video->start_time != AV_NOPTS_VALUE)
            start_ = double(video->start_time) * av_q2d(video->time_base);
        map_.assign(in_.format->nb_streams, -1);
        for (unsigned i = 0; i < in_.format->nb_streams; ++i) {
            const AVStream* s = in_.format->streams[i];
            const AVMediaType type = s->codecpar->codec_type;
            if (!copied_type(type)) continue;
            if (!muxer.takes(s)) {
                dropped_.push_back(
                    std::string(type == AVMEDIA_TYPE_AUDIO ? "audio (" : "subtitle (") +
                    avcodec_get_name(s->codecpar->codec_id) + ")");
                continue;
            }
            AVStream* o = muxer.copy_stream(s);
            Muxer::copy_description(o, s);
            map_[i] = o->index;
        }
    }
    const std::vector<std::string>& dropped() const { return dropped_; }
    // The next audio packet, in the input's time base; its start in seconds.
    bool next(AVPacket* p, double& seconds) {
        while (!ended_) {
            if (av_read_frame(in_.format, p) < 0) {
                ended_ = true;
                break;
            }
            const int to = map_[std::size_t(p->stream_index)];
            const AVStream* s = in_.format->streams[p->stream_index];
            const std::int64_t shift = std::llround(start_ / av_q2d(s->time_base));
            if (to < 0) {
                av_packet_unref(p);
                continue;
            }
            if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
            const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            seconds = t == AV_NOPTS_VALUE ? 0 : double(t) * av_q2d(s->time_base);
            const double starts = p->pts == AV_NOPTS_VALUE ? seconds
                                                           : double(p->pts) * av_q2d(s->time_base);
            if (starts >= until_) {
                av_packet_unref(p);
                continue;
            }
            time_base_ = s->time_base;
            p->stream_index = to;
            p->pos = -1;
            return true;
        }
        return false;
    }
    AVRational time_base() const { return time_base_; }

private:
    Input in_;
    double until_, start_ = 0;
    std::vector<int> map_;
    std::vector<std::string> dropped_;
    AVRational time_base_{1, 1};
    bool ended_ = false;
};

// The video packets of the pieces one after the other, timestamps running on.
class VideoSource {
public:
    VideoSource(const std::vector<JoinPiece>& pieces) : pieces_(pieces), inputs_(pieces.size()) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            open_input(inputs_[i], pieces[i].path);
            streams_.push_back(video_of(inputs_[i], pieces[i].path));
            if (i > 0) {
                const std::string why = mismatch(streams_[0], streams_[i]);
                if (!why.empty())
                    throw HostError(pieces[i].path + " does not fit " + pieces[0].path +
                                    ": it has " + why);
            }
        }
        const AVRational rate = streams_[0]->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            throw HostError(pieces[0].path + " does not say its frame rate");
        frame_seconds_ = av_q2d(av_inv_q(rate));
    }
    const AVStream* first_stream() const { return streams_[0]; }
    std::int64_t frames() const { return frames_before_ + count_; }
    double frame_seconds() const { return frame_seconds_; }

    // The next packet rescaled to the output stream's time base; its
    // decoding time in seconds.
    bool next(AVPacket* p, AVRational to, double& seconds) {
        while (current_ < pieces_.size()) {
            const AVStream* s = streams_[current_];
            if (av_read_frame(inputs_[current_].format, p) < 0) {
                close_piece();
                continue;
            }
            if (p->stream_index != s->index) {
                av_packet_unref(p);
                continue;
            }
            // Segment files keep the input's timestamps, counted from its
            // first frame, so the pieces run on as they are.
            av_packet_rescale_ts(p, s->time_base, to);
            const std::int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            if (count_ == 0 && current_ > 0 && t != AV_NOPTS_VALUE && last_ != AV_NOPTS_VALUE &&
                t <= last_)
                throw HostError(pieces_[current_].path + " does not follow on from " +
                                pieces_[current_ - 1].path +
                                ": its timestamps start before that one's end (retimed, or not "
                                "from the same input)");
            if (t != AV_NOPTS_VALUE) last_ = t;
            ++count_;
            seconds = double(t) * av_q2d(to);
            p->stream_index = 0;
            p->pos = -1;
            return true;
        }
        return false;
    }

private:
    void close_piece() {
        const JoinPiece& piece = pieces_[current_];
        if (piece.frames >= 0 && count_ != piece.frames)
            throw HostError(piece.path + " holds " + std::to_string(count_) + " frames, not the " +
                            std::to_string(piece.frames) + " of its part of the input");
        if (count_ < piece.at_least)
            throw HostError(piece.path + " holds " + std::to_string(count_) +
                            " frames, fewer than the " + std::to_string(piece.at_least) +
                            " its input has from its first frame on (cut short: a stopped run?)");
        frames_before_ += count_;
        count_ = 0;
        avformat_close_input(&inputs_[current_].format);
        ++current_;
    }

    const std::vector<JoinPiece>& pieces_;
    std::vector<Input> inputs_;
    std::vector<const AVStream*> streams_;
    double frame_seconds_ = 0;
    std::size_t current_ = 0;
    std::int64_t frames_before_ = 0, count_ = 0;
    std::int64_t last_ = AV_NOPTS_VALUE;  // the latest decoding time written
};

}  // namespace

bool container_comment(const std::string& path, std::string& comment) {
    Input in;
    open_input(in, path);
    const AVDictionaryEntry* e = av_dict_get(in.format->metadata, "comment", nullptr, 0);
    if (e) comment = e->value;
    return e != nullptr;
}

std::int64_t join_pieces(const std::vector<JoinPiece>& pieces, const std::string& output,
                         const JoinOptions& options) {
    if (pieces.empty()) throw HostError("nothing to join");
    VideoSource video(pieces);
    Muxer out(output);
    const AVStream* in_video = video.first_stream();
    if (avformat_query_codec(out.container(), in_video->codecpar->codec_id, FF_COMPLIANCE_NORMAL) !=
        1)
        throw HostError(output + ": its container does not take " +
                        avcodec_get_name(in_video->codecpar->codec_id) + " video");
    AVStream* v = out.copy_stream(in_video);
    v->avg_frame_rate = in_video->avg_frame_rate;
    // MP4 gives the exact ratio in the codec parameters and a rounded one in
    // the stream, Matroska only the stream's.
    v->sample_aspect_ratio = in_video->codecpar->sample_aspect_ratio.num > 0
                                 ? in_video->codecpar->sample_aspect_ratio
                                 : in_video->sample_aspect_ratio;
    v->codecpar->sample_aspect_ratio = v->sample_aspect_ratio;
#if LIBAVFORMAT_VERSION_MAJOR < 61
    // The display matrix lives beside the codec parameters before FFmpeg 7.
    for (int i = 0; i < in_video->nb_side_data; ++i) {
        const AVPacketSideData& side = in_video->side_data[i];
        std::uint8_t* data = av_stream_new_side_data(v, side.type, side.size);
        if (!data) throw HostError("out of memory");
        std::memcpy(data, side.data, side.size);
    }
#endif
    std::unique_ptr<AudioSource> audio;
    if (!options.audio_from.empty())
        audio = std::make_unique<AudioSource>(
            options.audio_from, out,
            options.audio_frames < 0 ? std::numeric_limits<double>::infinity()
                                     : double(options.audio_frames) * video.frame_seconds());

    out.open();

    // Video and audio go to the muxer in time order, so it holds back little.
    Packet vp, ap;
    double vt = 0, at = 0;
    bool have_v = video.next(vp.p, v->time_base, vt);
    bool have_a = audio && audio->next(ap.p, at);
    while (have_v || have_a) {
        AVPacket* p = nullptr;
        if (have_a && (!have_v || at <= vt)) {
            av_packet_rescale_ts(ap.p, audio->time_base(),
                                 out.format()->streams[ap.p->stream_index]->time_base);
            p = ap.p;
        } else {
            p = vp.p;
        }
        out.write(p);
        if (p == ap.p)
            have_a = audio->next(ap.p, at);
        else
            have_v = video.next(vp.p, v->time_base, vt);
    }
    out.finish();
    if (audio && options.not_copied)
        *options.not_copied = audio->dropped();
    else if (audio)
        print_left_out(audio->dropped(), output);
    return video.frames();
}

}  // namespace host
