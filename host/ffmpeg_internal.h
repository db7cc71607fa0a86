// Shared between the FFmpeg reader and writer: the reader hands the writer
// the audio packets it met while looking for video.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <deque>
#include <string>
#include <vector>

#include "host/video_io.h"

namespace host {

std::string av_error_text(int code);

struct AudioTrack {
    int input_index;
    const AVCodecParameters* parameters;
    AVRational time_base;
};

class FfmpegReaderAudio {
public:
    virtual ~FfmpegReaderAudio() = default;
    virtual const std::vector<AudioTrack>& audio_tracks() const = 0;
    // Audio packets are queued only once a writer asks for them.
    virtual void keep_audio() = 0;
    // Takes the oldest queued audio packet if it starts before `until`
    // (seconds from the first video frame); false otherwise.
    virtual bool take_audio(AVPacket* packet, double until) = 0;
    // Reads the rest of the file for its audio packets (after the last video frame).
    virtual void read_remaining_audio() = 0;
    virtual bool reached_end() const = 0;
    // Time of the first video frame, which the output's video starts from.
    virtual double video_start_seconds() const = 0;
};

}  // namespace host
