// SPDX-License-Identifier: GPL-2.0-or-later
// The two formats the host reads and writes itself: .rgb (raw 32-bit words)
// and .y4m (YUV4MPEG2, 8-bit 4:2:0 or 4:4:4).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/io/video_io.h"

namespace host {

// "-" is standard input. A .rgb input needs the frame size.
std::unique_ptr<VideoReader> open_raw_reader(const std::string& path, const ReaderOptions& options);
// Null for a YUV4MPEG2 file of a kind this reader does not convert (4:2:2,
// mono, more than 8 bits), which FFmpeg then reads.
std::unique_ptr<VideoReader> open_y4m_reader(const std::string& path, bool tolerate_damage);
// A raw file that ends inside frame `frame`: refused (HostError), or,
// tolerating damage, told in `damage`, the frames before it being the whole
// input. False, for a reader to return.
bool ends_inside_frame(const std::string& path, std::int64_t frame, bool tolerate,
                       InputDamage& damage);
// The frame inside which a YUV4MPEG2 file of `frame_bytes` per picture ends,
// or -1 when it ends where a frame does (or is not one to walk).
std::int64_t y4m_cut_frame(const std::string& path, std::int64_t frame_bytes);

// "-" is standard output, written as it goes.
std::unique_ptr<VideoWriter> open_record_writer(const std::string& path, bool y4m,
                                                const VideoInfo& info, ChromaFormat chroma);

}  // namespace host
