// FFmpeg's own log lines at warning level and above, counted and summarised
// instead of streamed to the terminal; and what they tell of a demuxer.
#pragma once

#include <string>

namespace host {

void capture_ffmpeg_log();
// "FFmpeg libraries: libavformat 59.27.100, ..." as linked.
std::string ffmpeg_versions();
std::string ffmpeg_log_summary();
// Forgets the lines collected so far: what a run that is given up said.
void forget_ffmpeg_log();

// Keeps FFmpeg's log lines from this thread out of the summary while it lives.
class MutedLog {
public:
    MutedLog();
    ~MutedLog();
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;
};

// Whether the demuxer (an AVFormatContext) logged that its file ends early.
bool said_truncated(const void* demuxer);
// Forgets a demuxer that is closed, whose address may come back.
void forget_demuxer(const void* demuxer);

std::string av_error_text(int code);

}  // namespace host
