// SPDX-License-Identifier: GPL-2.0-or-later
// Demuxing: an input opened for its streams, what its header says of the
// picture, and the audio and subtitle packets met on the way to the video,
// kept for the writer that copies them.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/ffmpeg/streams.h"
#include "host/io/video_io.h"

namespace host {

// The input with its streams found; a picture sequence from its lowest
// number, at --fps or 25. Throws HostError with a message for the user.
AVFormatContext* open_demuxer_for(const std::string& path, const ReaderOptions& options);

// The container's duration in microseconds, from its header; -1 when it has
// none. Raw .rgb has no container, and a picture sequence's duration is its
// frame count.
std::int64_t container_duration(const std::string& path);

// The video stream to decode: the input's `wanted`-th video stream (from 0,
// as -map 0:v:N), or with -1 the one FFmpeg's own tool takes: the largest
// picture, a default stream before others, a cover picture last. Throws
// HostError when there is none or no decoder for it.
int pick_video_stream(const AVFormatContext* format, int wanted, const std::string& path);

// The sample aspect ratio, field order and display matrix of the stream.
void describe_display(AVFormatContext* format, AVStream* st, VideoInfo& info);
// The matrix the frames will be decoded with, as the stream's header
// says; the first frame's own tags decide in the end.
void describe_colour(const AVCodecParameters* par, const std::string& path, VideoInfo& info);
// Every stream beside the video: audio and subtitles, which are copied, and
// the others, which no output takes.
void describe_other_streams(const AVFormatContext* format, int video_index, VideoInfo& info,
                            std::vector<CopiedTrack>& copied, std::vector<std::string>& other);

// Timestamps mended as FFmpeg's command line mends them. A container whose
// clock may restart (MPEG-TS, as two recordings joined with cat) has every
// packet from a jump on moved by the jump: a stream's timestamp more than
// 10 s from where the stream was to go on, or 0.1 s behind its last one.
// The move holds for every stream of the file, so they stay in step.
class TimestampMender {
public:
    void mend(AVPacket* packet, const AVFormatContext* format);

private:
    std::int64_t offset_ = 0;                // in AV_TIME_BASE units
    std::vector<std::int64_t> next_, last_;  // per stream, AV_NOPTS_VALUE before its first
};

// The packets of the copied streams, queued once a writer asks for them;
// the writer takes them on its own thread while the reader decodes.
class CopiedPackets {
public:
    CopiedPackets() = default;
    ~CopiedPackets();
    CopiedPackets(const CopiedPackets&) = delete;
    CopiedPackets& operator=(const CopiedPackets&) = delete;

    void start_keeping() { keeping_ = true; }
    // Queues a copy of the packet if it belongs to a copied stream.
    void keep(const AVPacket* packet, const std::vector<CopiedTrack>& copied);
    // The oldest packet if it starts before `until` (seconds from the first
    // video frame, at start_seconds in the input).
    bool take(AVPacket* packet, const AVFormatContext* format, double start_seconds, double until);

private:
    std::atomic<bool> keeping_{false};
    std::mutex mutex_;
    std::deque<AVPacket*> queued_;
};

}  // namespace host
