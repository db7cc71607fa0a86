// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/formats.h"

#include <cstdio>
#include <new>

#include "host/base/errors.h"
#include "host/base/messages.h"
#include "host/ffmpeg/ffmpeg_io.h"
#include "host/io/interrupt_hook.h"
#include "host/io/paths.h"
#include "host/io/raw_y4m.h"

namespace host {

void warn_unused_options(const std::string& input, const ReaderOptions& options) {
    const bool raw = lower_extension(input) == ".rgb" || (input == "-" && options.width > 0);
    FramePattern pattern;
    if (options.width > 0 && !raw && input != "-")
        std::fprintf(notes(), "velvane: warning: --size does nothing: %s is not a .rgb file\n",
                     input.c_str());
    if (options.rate_num > 0 && !raw && !frame_pattern(input, pattern))
        std::fprintf(notes(), "velvane: warning: --fps does nothing: %s has its own frame rate\n",
                     input.c_str());
}

std::unique_ptr<VideoReader> open_video_reader(const std::string& path,
                                               const ReaderOptions& options) {
    const std::string ext = lower_extension(path);
    try {
        if (ext == ".rgb" || (path == "-" && options.width > 0))
            return open_raw_reader(path, options);
        if (ext == ".y4m" || path == "-")
            if (auto reader = open_y4m_reader(path, options.tolerate_damage)) return reader;
        return open_ffmpeg_reader(path, options);
    } catch (const std::bad_alloc&) {
        throw HostError("out of memory opening " + path);
    }
}

std::unique_ptr<VideoWriter> open_video_writer(const std::string& path, const VideoInfo& info,
                                               const WriterOptions& options) {
    check_frame_size(info.width, info.height);
    const std::string ext = path == "-" ? (options.raw_to_pipe ? ".rgb" : ".y4m")
                                        : lower_extension(path);
    FramePattern pattern;
    if (!frame_pattern(path, pattern)) {
        if (ext == ".rgb" || ext == ".y4m")
            return with_interrupt_hook(
                open_record_writer(path, ext == ".y4m", info, options.y4m_chroma), path);
    }
    if (auto writer = open_ffmpeg_writer(path, info, options))
        return with_interrupt_hook(std::move(writer), path);
    throw HostError("cannot write " + path + ": unknown output type '" + ext +
                    "' (use .mkv, .mp4, .avi, .mov, .webm, .y4m, .rgb or a pattern like "
                    "frame%04d.png)");
}

std::vector<std::string> check_video_writer(const std::string& path, const WriterOptions& options) {
    return check_ffmpeg_writer(path == "-" ? "-.y4m" : path, options);
}

}  // namespace host
