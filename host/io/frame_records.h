// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of .rgb and .y4m outputs: a file header (empty for .rgb) and one
// record of fixed size per frame, so frames can be placed at their offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/video_io.h"
#include "host/io/yuv.h"

namespace host {

class FrameRecords {
public:
    FrameRecords(bool y4m, const VideoInfo& info, ChromaFormat chroma);
    const std::string& header() const { return header_; }
    std::size_t record_bytes() const { return record_bytes_; }
    // What the file keeps of the picture: .y4m has the aspect and field order.
    Holds holds() const { return y4m_ ? Holds{true, true, false, false} : Holds{}; }
    // The frame's record; valid until the next call.
    const std::vector<std::uint8_t>& record(const Frame& frame);

private:
    bool y4m_;
    std::string header_;
    std::size_t record_bytes_ = 0;
    int width_ = 0, height_ = 0, chroma_width_ = 0, chroma_height_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace host
