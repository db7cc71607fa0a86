// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cctype>
#include <cstdarg>
#include <map>
#include <mutex>
#include <set>

namespace host {

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

std::mutex log_mutex;  // FFmpeg logs from its codec threads too
long long log_count = 0;
std::map<std::string, long long> log_lines;
std::set<const void*> truncated_inputs;  // demuxers that said their file ends early

bool says_truncated(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("ended prematurely") != std::string::npos ||
           lower.find("partial file") != std::string::npos ||
           lower.find("truncat") != std::string::npos;
}

thread_local int log_muted = 0;

std::set<const LogOwner*> log_owners;
thread_local LogOwner* reading_owner = nullptr;

// Lines come from the thread that reads (demuxer, parser, a decoder without
// threads) or from a decoder's frame threads, which carry the reader's owner
// in the codec context's opaque.
LogOwner* owner_of(void* avcl) {
    if (avcl && *static_cast<const AVClass* const*>(avcl) == avcodec_get_class()) {
        auto* owner = static_cast<const LogOwner*>(static_cast<AVCodecContext*>(avcl)->opaque);
        if (log_owners.count(owner)) return const_cast<LogOwner*>(owner);
    }
    return reading_owner;
}

void log_callback(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || log_muted) return;
    char line[1024];
    int print_prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(log_mutex);
    if (avcl && says_truncated(text)) {
        const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
        const AVClassCategory category = cls && cls->get_category
                                             ? cls->get_category(avcl)
                                             : (cls ? cls->category : AV_CLASS_CATEGORY_NA);
        if (category == AV_CLASS_CATEGORY_DEMUXER) truncated_inputs.insert(avcl);
    }
    LogOwner* owner = owner_of(avcl);
    ++log_count;
    if (owner) ++owner->count;
    if (log_lines.size() < 16 || log_lines.count(text)) {
        ++log_lines[text];
        if (owner) ++owner->lines[text];
    }
}

}  // namespace

MutedLog::MutedLog() { ++log_muted; }
MutedLog::~MutedLog() { --log_muted; }

ReadingAs::ReadingAs(LogOwner* owner) : saved_(reading_owner) { reading_owner = owner; }
ReadingAs::~ReadingAs() { reading_owner = saved_; }

void register_owner(const LogOwner* owner) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_owners.insert(owner);
}

void unregister_owner(const LogOwner* owner) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_owners.erase(owner);
}

void take_back(LogOwner& owner) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_count -= owner.count;
    for (const auto& [text, n] : owner.lines) {
        const auto it = log_lines.find(text);
        if (it != log_lines.end() && (it->second -= n) <= 0) log_lines.erase(it);
    }
    owner = LogOwner{};
}

bool said_truncated(const void* demuxer) {
    std::lock_guard<std::mutex> lock(log_mutex);
    return truncated_inputs.count(demuxer) != 0;
}

void forget_demuxer(const void* demuxer) {
    std::lock_guard<std::mutex> lock(log_mutex);
    truncated_inputs.erase(demuxer);
}

void capture_ffmpeg_log() { av_log_set_callback(log_callback); }

std::string ffmpeg_versions() {
    auto text = [](const char* name, unsigned v) {
        return std::string(name) + " " + std::to_string(v >> 16) + "." +
               std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
    };
    return "FFmpeg libraries: " + text("libavformat", avformat_version()) + ", " +
           text("libavcodec", avcodec_version()) + ", " + text("libswscale", swscale_version()) +
           ", " + text("libavutil", avutil_version());
}

std::string ffmpeg_log_summary() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_count == 0) return {};
    std::string text = std::to_string(log_count) + " warning" + (log_count == 1 ? "" : "s") +
                       " from FFmpeg";
    int shown = 0;
    for (const auto& [line, n] : log_lines) {
        if (shown++ == 3) break;
        text += "\n  " + line + (n > 1 ? " (x" + std::to_string(n) + ")" : "");
    }
    if (log_lines.size() > 3) text += "\n  ...";
    return text;
}

void forget_ffmpeg_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_count = 0;
    log_lines.clear();
    truncated_inputs.clear();  // their demuxers are gone; the addresses may come back
}

}  // namespace host
