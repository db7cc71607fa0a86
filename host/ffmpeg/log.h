// SPDX-License-Identifier: GPL-2.0-or-later
// FFmpeg's own log lines at warning level and above, counted and summarised
// instead of streamed to the terminal; and what they tell of a demuxer.
#pragma once

#include <map>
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

// What one reader's demuxer and decoder added to the summary, so that a
// reader that decodes its file again can take back what it said the first
// time. A decoder's frame threads log under the owner in its opaque.
struct LogOwner {
    long long count = 0;
    std::map<std::string, long long> lines;
};
void register_owner(const LogOwner* owner);
void unregister_owner(const LogOwner* owner);
// Takes the owner's lines out of the summary.
void take_back(LogOwner& owner);

// Lines logged while it lives, on this thread, belong to `owner`.
class ReadingAs {
public:
    explicit ReadingAs(LogOwner* owner);
    ~ReadingAs();
    ReadingAs(const ReadingAs&) = delete;
    ReadingAs& operator=(const ReadingAs&) = delete;

private:
    LogOwner* saved_;
};

// Whether the demuxer (an AVFormatContext) logged that its file ends early.
bool said_truncated(const void* demuxer);
// Forgets a demuxer that is closed, whose address may come back.
void forget_demuxer(const void* demuxer);

std::string av_error_text(int code);

}  // namespace host
