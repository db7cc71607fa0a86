// A numbered sequence of PNG pictures, NAME%0Nd.png, as an output.
#pragma once

#include <cstdint>
#include <memory>

#include "host/io/paths.h"
#include "host/io/video_io.h"

namespace host {

// Frame k is written as pattern.name(first + k).
std::unique_ptr<VideoWriter> open_png_sequence(const FramePattern& pattern, const VideoInfo& info,
                                               std::int64_t first);

}  // namespace host
