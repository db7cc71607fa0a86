// SPDX-License-Identifier: GPL-2.0-or-later
// The one place that knows every format: picks a reader or writer by the
// file's name, whether the host reads it itself or through FFmpeg.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/io/video_io.h"

namespace host {

// Picks the reader by extension: .rgb and .y4m are read here, everything
// else through FFmpeg, a picture sequence NAME%0Nd.png too; "-" is standard
// input, .rgb with --size and .y4m without. Throws HostError with a message for the user.
std::unique_ptr<VideoReader> open_video_reader(const std::string& path,
                                               const ReaderOptions& options = {});

// Picks the writer by the output name (for "-", standard output: .y4m, or
// .rgb with raw_to_pipe): .rgb, .y4m, .mkv (FFV1, lossless RGB), .mp4
// (H.264), .avi (UT Video, lossless RGB), .mov (ProRes), .webm (VP9), each
// with another encoder by --codec, or a printf pattern such as frame%04d.png. The output is
// written to a temporary name beside it and renamed by finish.
std::unique_ptr<VideoWriter> open_video_writer(const std::string& path, const VideoInfo& info,
                                               const WriterOptions& options = {});

// Refuses (UsageError) an encoder choice the output cannot take, before
// anything is opened; returns warnings for options that do nothing there.
std::vector<std::string> check_video_writer(const std::string& path, const WriterOptions& options);

// Warns about --size for an input that is not .rgb, and --fps for one with
// a frame rate of its own.
void warn_unused_options(const std::string& input, const ReaderOptions& options);

}  // namespace host
