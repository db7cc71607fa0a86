// SPDX-License-Identifier: GPL-2.0-or-later
// Video files through FFmpeg's libraries: decoding anything FFmpeg reads into
// RGB frames, encoding .mkv .mp4 .avi .mov .webm with any encoder they hold, copying
// audio and subtitle packets and tags unchanged, and PNG pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/io/video_io.h"

namespace host {

std::unique_ptr<VideoReader> open_ffmpeg_reader(const std::string& path,
                                                const ReaderOptions& options);
// Null when the output name is not one FFmpeg writes for us.
std::unique_ptr<VideoWriter> open_ffmpeg_writer(const std::string& path, const VideoInfo& info,
                                                const WriterOptions& options);
// Refuses an encoder, pixel format or option the output cannot take
// (UsageError), before anything runs; returns warnings for options that do nothing.
std::vector<std::string> check_ffmpeg_writer(const std::string& path, const WriterOptions& options);

// Writes one RGB picture (words (R << 16) | (G << 8) | B) as a PNG file, via a
// temporary name beside it. Throws HostError.
void write_png(const std::string& path, const std::uint32_t* rgb, int width, int height);
// The PNG file of a picture, in memory; throws HostError.
std::string png_bytes(const std::uint32_t* rgb, int width, int height);

}  // namespace host
