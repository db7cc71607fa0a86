// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/report.h"

#include <cstdio>
#include <string>

#include "host/base/messages.h"
#include "host/ffmpeg/log.h"
#include "host/io/paths.h"
#include "host/base/interrupts.h"

namespace host {

std::string frames_text(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

void report_output(const std::string& output, const VideoInfo& info,
                   const std::vector<std::string>& left_out, std::int64_t first,
                   std::int64_t frames) {
    if (frames <= 0) return;
    if (!info.colour_guess.empty())
        std::fprintf(notes(), "velvane: %s\n", info.colour_guess.c_str());
    const bool hdr = info.colour_transfer == 16 || info.colour_transfer == 18;  // PQ, HLG
    if (info.bits_per_channel > 8 || hdr)
        std::fprintf(
            notes(),
            "velvane: note: the input has %s; the filter works at 8 bits per "
            "channel, so %s holds 8-bit RGB values%s\n",
            info.bits_per_channel > 8
                ? (std::to_string(info.bits_per_channel) + " bits per channel").c_str()
                : (info.colour_transfer == 16 ? "a PQ transfer" : "an HLG transfer"),
            output.c_str(),
            hdr ? (info.colour_transfer == 16 ? ", still tagged PQ" : ", still tagged HLG") : "");
    print_left_out(left_out, output);
    FramePattern pattern;
    if (frame_pattern(output, pattern))
        if (const std::int64_t stale = frames_past(pattern, first + frames))
            std::fprintf(notes(), "velvane: note: %lld older frame%s of %s remain%s past %s\n",
                         (long long)stale, stale == 1 ? "" : "s", output.c_str(),
                         stale == 1 ? "s" : "", pattern.name(first + frames - 1).c_str());
}

void report_log(const std::string& reader_warnings) {
    const std::string log = ffmpeg_log_summary();
    if (!log.empty()) std::fprintf(notes(), "velvane: %s\n", log.c_str());
    if (!reader_warnings.empty()) std::fprintf(notes(), "velvane: %s\n", reader_warnings.c_str());
}

int report_interrupted(const std::string& output, std::int64_t frames) {
    if (frames > 0)
        std::fprintf(stderr, "velvane: interrupted; %s holds the %lld frames finished\n",
                     output.c_str(), (long long)frames);
    else
        std::fprintf(stderr,
                     "velvane: interrupted before any frame was finished; %s is not "
                     "written\n",
                     output.c_str());
    return 128 + int(interrupted);  // 130 for Ctrl-C, 143 for SIGTERM
}

void report_summary(std::int64_t frames, double seconds, std::int64_t rate_frames,
                    std::size_t segments, const std::string& output) {
    const double fps = seconds > 0 ? double(rate_frames) / seconds : 0.0;
    const std::string in_segments = segments > 0 ? " in " + std::to_string(segments) + " segments"
                                                 : "";
    std::fprintf(stderr, "velvane: %lld frame%s in %.2f s (%.1f fps)%s written to %s\n",
                 (long long)frames, frames == 1 ? "" : "s", seconds, fps, in_segments.c_str(),
                 output.c_str());
}

void report_stage_times(double read_busy, double filter, double write_busy, std::size_t segments) {
    struct Stage {
        const char* name;
        double seconds;
    };
    const Stage stages[] = {
        {"decode+convert", read_busy}, {"filter", filter}, {"convert+encode", write_busy}};
    const Stage* bound = &stages[1];
    for (const Stage& st : stages)
        if (st.seconds > bound->seconds) bound = &st;
    auto text = [](double t) {
        char s[32] = "-";
        if (t >= 0) std::snprintf(s, sizeof s, "%.3f", t);
        return std::string(s);
    };
    const std::string added = segments > 1
                                  ? " (the " + std::to_string(segments) + " segments' times added)"
                                  : "";
    std::fprintf(stderr,
                 "velvane: busy: decode+convert %s s, filter %s s, convert+encode %s s; bound by "
                 "%s%s\n",
                 text(read_busy).c_str(), text(filter).c_str(), text(write_busy).c_str(),
                 bound->name, added.c_str());
}

}  // namespace host
