// SPDX-License-Identifier: GPL-2.0-or-later
// Shared between the FFmpeg reader and writer: the reader hands the writer
// the audio and subtitle packets it met while looking for video.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <deque>
#include <string>
#include <vector>

#include "host/ffmpeg/log.h"
#include "host/io/video_io.h"

namespace host {

// An audio or subtitle stream of the input, copied packet for packet.
struct CopiedTrack {
    int input_index;
    const AVStream* stream;
};

class FfmpegReaderStreams {
public:
    virtual ~FfmpegReaderStreams() = default;
    virtual const AVFormatContext* input_format() const = 0;
    virtual const AVStream* video_stream() const = 0;
    virtual const std::vector<CopiedTrack>& copied_tracks() const = 0;
    // The other streams, which no output takes ("data (bin_data)").
    virtual const std::vector<std::string>& other_streams() const = 0;
    // Their packets are queued only once a writer asks for them.
    virtual void keep_packets() = 0;
    // Takes the oldest queued packet if it starts before `until` (seconds
    // from the first video frame); false otherwise.
    virtual bool take_packet(AVPacket* packet, double until) = 0;
    // Reads the rest of the file for their packets (after the last video frame).
    virtual void read_remaining_packets() = 0;
    // Reads on, for a run that ends before the input does, until every one of
    // their streams has a packet starting at `until` or later (seconds from
    // the first video frame), so what is copied does not depend on how far
    // decoding had run ahead. Only a regular file is read on; a pipe is left.
    virtual void read_packets_until(double until) = 0;
    virtual bool reached_end() const = 0;
    // Time of the first video frame, which the output's video starts from.
    virtual double video_start_seconds() const = 0;
};

}  // namespace host
