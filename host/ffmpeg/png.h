// SPDX-License-Identifier: GPL-2.0-or-later
// A numbered sequence of PNG pictures, NAME%0Nd.png, as an output.
#pragma once

#include <cstdint>
#include <memory>

#include "host/io/paths.h"
#include "host/io/video_io.h"

namespace host {

// Frame k is written as pattern.name(first + k). `writers`: writers running
// at once, which share the CPUs.
std::unique_ptr<VideoWriter> open_png_sequence(const FramePattern& pattern, const VideoInfo& info,
                                               std::int64_t first, int writers = 1);

}  // namespace host
