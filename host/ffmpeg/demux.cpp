// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/demux.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/base/errors.h"
#include "host/ffmpeg/convert.h"
#include "host/ffmpeg/log.h"
#include "host/io/paths.h"

namespace host {
namespace {

std::string stream_kind(const AVStream* st) {
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        return st->disposition & AV_DISPOSITION_ATTACHED_PIC ? "cover picture" : "video";
    const char* type = av_get_media_type_string(st->codecpar->codec_type);
    return type ? type : "stream";
}

std::string video_streams(const AVFormatContext* format) {
    std::string list;
    int n = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        list += (n ? ", " : "") + std::to_string(n) + ": " + std::to_string(par->width) + "x" +
                std::to_string(par->height) + " " + avcodec_get_name(par->codec_id);
        ++n;
    }
    return std::to_string(n) + " video stream" + (n == 1 ? "" : "s") + " (" + list + ")";
}

}  // namespace

int pick_video_stream(const AVFormatContext* format, int wanted, const std::string& path) {
    int best = -1, n = 0;
    std::int64_t best_score = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (wanted >= 0) {
            if (n++ == wanted) best = int(i);
            continue;
        }
        // The ffmpeg tool's score: area, a stream with packets, the default disposition.
        std::int64_t score = std::int64_t(st->codecpar->width) * st->codecpar->height +
                             100000000LL * !!(st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) +
                             5000000LL * !!(st->disposition & AV_DISPOSITION_DEFAULT);
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) score = 1;
        if (score > best_score) {
            best_score = score;
            best = int(i);
        }
    }
    if (best < 0 && wanted >= 0)
        throw HostError(path + " has " + video_streams(format) + "; --video-stream " +
                        std::to_string(wanted) + " is none of them");
    if (best < 0) throw HostError(path + " has no video stream");
    if (!avcodec_find_decoder(format->streams[best]->codecpar->codec_id))
        throw HostError(path + ": no decoder for its video codec");
    return best;
}

AVFormatContext* open_demuxer_for(const std::string& path, const ReaderOptions& options) {
    AVFormatContext* format = nullptr;
    FramePattern pattern;
    const AVInputFormat* demuxer = nullptr;
    AVDictionary* demuxer_options = nullptr;
    if (frame_pattern(path, pattern)) {
        // A picture sequence from its lowest number, at --fps or 25.
        const std::int64_t first = first_frame(pattern);
        if (first < 0) throw HostError("cannot open " + path + ": no file of the sequence exists");
        demuxer = av_find_input_format("image2");
        av_dict_set_int(&demuxer_options, "start_number", first, 0);
        const std::string rate = options.rate_num > 0 ? std::to_string(options.rate_num) + "/" +
                                                            std::to_string(options.rate_den)
                                                      : "25";
        av_dict_set(&demuxer_options, "framerate", rate.c_str(), 0);
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            throw HostError("cannot open " + path + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) throw HostError("cannot read " + path + ": it is a directory");
    }
    const int rc = avformat_open_input(&format, path.c_str(), demuxer, &demuxer_options);
    av_dict_free(&demuxer_options);
    if (rc < 0) {
        if (rc == AVERROR_INVALIDDATA)
            throw HostError(path + " is not a video file FFmpeg can read, or it is damaged");
        throw HostError("cannot open " + path + ": " + av_error_text(rc));
    }
    // The tty demuxer takes any text file as a picture of its characters.
    if (std::strcmp(format->iformat->name, "tty") == 0) {
        forget_demuxer(format);
        avformat_close_input(&format);
        throw HostError(path + " is not a video file FFmpeg can read");
    }
    const int found = avformat_find_stream_info(format, nullptr);
    if (found < 0) {
        forget_demuxer(format);
        avformat_close_input(&format);
        throw HostError(path + ": cannot read stream information: " + av_error_text(found));
    }
    return format;
}

void describe_display(AVFormatContext* format, AVStream* st, VideoInfo& info) {
    const AVRational sar = av_guess_sample_aspect_ratio(format, st, nullptr);
    if (sar.num > 0 && sar.den > 0) {
        info.sar_num = sar.num;
        info.sar_den = sar.den;
    }
    switch (st->codecpar->field_order) {
    case AV_FIELD_PROGRESSIVE: info.field_order = FieldOrder::progressive; break;
    case AV_FIELD_TT:
    case AV_FIELD_TB: info.field_order = FieldOrder::top_first; break;
    case AV_FIELD_BB:
    case AV_FIELD_BT: info.field_order = FieldOrder::bottom_first; break;
    default: break;
    }
#if LIBAVFORMAT_VERSION_MAJOR < 61
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
#else
    const AVPacketSideData* side = av_packet_side_data_get(
        st->codecpar->coded_side_data, st->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    const std::uint8_t* matrix = side ? side->data : nullptr;
    const std::size_t size = side ? side->size : 0;
#endif
    if (matrix && size >= 9 * sizeof(std::int32_t)) {
        info.display_matrix.resize(9);
        std::memcpy(info.display_matrix.data(), matrix, 9 * sizeof(std::int32_t));
    }
}

// The matrix the frames will be decoded with, as the stream's header
// says; the first frame's own tags decide in the end.
void describe_colour(const AVCodecParameters* par, const std::string& path, VideoInfo& info) {
    info.colour_primaries = par->color_primaries;
    info.colour_transfer = par->color_trc;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(par->format));
    if (d) {
        info.bits_per_channel = d->comp[0].depth;
        info.alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
    }
    if (d && (d->flags & AV_PIX_FMT_FLAG_RGB)) return;
    switch (par->color_space) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: info.colour_matrix = par->color_space; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: info.colour_matrix = AVCOL_SPC_BT2020_NCL; break;
    default: {
        const bool hd = hd_size(par->width, par->height);
        info.colour_matrix = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        info.colour_guess = path + " has no colour matrix tag; taken as " +
                            (hd ? "BT.709 for its HD size" : "BT.601 for its SD size");
        break;
    }
    }
}

void describe_other_streams(const AVFormatContext* format, int video_index, VideoInfo& info,
                            std::vector<CopiedTrack>& copied, std::vector<std::string>& other) {
    int nth_video = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO) ++nth_video;
        if (int(i) == video_index) continue;
        // Another picture stream says how to take it instead.
        const std::string which = stream_kind(st) != "video"
                                      ? ""
                                      : ", " + std::to_string(st->codecpar->width) + "x" +
                                            std::to_string(st->codecpar->height) +
                                            ", --video-stream " + std::to_string(nth_video);
        const std::string name = stream_kind(st) + " (" + avcodec_get_name(st->codecpar->codec_id) +
                                 which + ")";
        info.other_streams.push_back(name);
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE)
            copied.push_back({int(i), st});
        else
            other.push_back(name);
    }
}

void TimestampMender::mend(AVPacket* packet, const AVFormatContext* format) {
    if (!(format->iformat->flags & AVFMT_TS_DISCONT) || packet->dts == AV_NOPTS_VALUE) return;
    const std::size_t i = std::size_t(packet->stream_index);
    if (next_.size() <= i) {
        next_.resize(i + 1, AV_NOPTS_VALUE);
        last_.resize(i + 1, AV_NOPTS_VALUE);
    }
    const AVRational tb = format->streams[i]->time_base;
    // AV_TIME_BASE_Q, without the C compound literal it is spelled with.
    constexpr AVRational microseconds{1, AV_TIME_BASE};
    const auto move = [&](std::int64_t by) {
        const std::int64_t ticks = av_rescale_q(by, microseconds, tb);
        packet->dts += ticks;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += ticks;
    };
    if (offset_ != 0) move(offset_);
    const std::int64_t dts = av_rescale_q(packet->dts, tb, microseconds);
    std::int64_t mended = dts;
    if (next_[i] != AV_NOPTS_VALUE) {
        const std::int64_t delta = dts - next_[i];
        if (std::llabs(delta) > 10 * std::int64_t(AV_TIME_BASE) ||
            dts + AV_TIME_BASE / 10 < last_[i]) {
            offset_ -= delta;
            move(-delta);
            mended = dts - delta;
        }
    }
    last_[i] = mended;
    next_[i] = mended +
               (packet->duration > 0 ? av_rescale_q(packet->duration, tb, microseconds) : 0);
}

CopiedPackets::~CopiedPackets() {
    for (AVPacket* p : queued_) av_packet_free(&p);
}

void CopiedPackets::keep(const AVPacket* packet, const std::vector<CopiedTrack>& copied) {
    if (!keeping_) return;
    for (const CopiedTrack& t : copied)
        if (t.input_index == packet->stream_index) {
            AVPacket* copy = av_packet_clone(packet);
            if (!copy) throw HostError("out of memory");
            std::lock_guard<std::mutex> lock(mutex_);
            queued_.push_back(copy);
            return;
        }
}

bool CopiedPackets::take(AVPacket* packet, const AVFormatContext* format, double start_seconds,
                         double until) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_.empty()) return false;
    AVPacket* p = queued_.front();
    if (p->pts != AV_NOPTS_VALUE) {
        const AVRational tb = format->streams[p->stream_index]->time_base;
        if (double(p->pts) * av_q2d(tb) - start_seconds >= until) return false;
    }
    queued_.pop_front();
    av_packet_move_ref(packet, p);
    av_packet_free(&p);
    return true;
}

std::int64_t container_duration(const std::string& path) {
    if (lower_extension(path) == ".rgb" || path.find('%') != std::string::npos) return -1;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
    const std::int64_t d = format->duration == AV_NOPTS_VALUE ? -1 : format->duration;
    avformat_close_input(&format);
    return d;
}

}  // namespace host
