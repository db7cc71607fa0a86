// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/join_audio.h"

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

#include "host/base/errors.h"
#include "host/ffmpeg/log.h"

namespace host {
namespace {

struct Probe {
    double seconds = -1;       // the container's length, -1 when it states none
    double frame_seconds = 0;  // the video's frame period, 0 when unknown
    std::int64_t frames = 0;   // video packets, when counted
};

Probe probe(const std::string& path, bool count_frames) {
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0)
        throw HostError("cannot open " + path);
    Probe p;
    if (avformat_find_stream_info(f, nullptr) >= 0) {
        if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
            p.seconds = double(f->duration) / AV_TIME_BASE;
        const int video = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            const AVRational rate = f->streams[video]->avg_frame_rate;
            if (rate.num > 0 && rate.den > 0) p.frame_seconds = av_q2d(av_inv_q(rate));
            AVPacket* packet = count_frames ? av_packet_alloc() : nullptr;
            while (packet && av_read_frame(f, packet) >= 0) {
                p.frames += packet->stream_index == video;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&f);
    return p;
}

}  // namespace

void check_audio_length(const std::string& audio_from, std::int64_t frames,
                        const std::string& last_segment, bool count_last, bool to_end) {
    const Probe last = probe(last_segment, count_last);
    if (last.frame_seconds <= 0) return;
    const double video = double(frames + last.frames) * last.frame_seconds;
    const double frame = last.frame_seconds;
    const Probe audio = probe(audio_from, false);
    if (audio.seconds < 0) return;
    const double apart = audio.seconds - video;
    if (std::fabs(apart) <= frame + 0.5 || (!to_end && apart > 0)) return;
    char text[160];
    std::snprintf(text, sizeof text, "lasts %.2f s and the segments' video %.2f s", audio.seconds,
                  video);
    throw HostError("--audio-from " + audio_from + " " + text +
                    ": it is not the input they were made from; give that input, or join without "
                    "--audio-from");
}

}  // namespace host
