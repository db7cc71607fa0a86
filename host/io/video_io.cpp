// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/video_io.h"

#include <cmath>
#include <cstdio>

#include "host/base/errors.h"
#include "host/base/messages.h"

namespace host {
namespace {

// Frames up to 2^28 pixels (1 GiB of RGB words) and 32768 on a side: the
// filter keeps 45 planes of the padded picture, and its plane offsets are
// 32-bit.
constexpr long long max_side = 32768;
constexpr long long max_pixels = 1LL << 28;

}  // namespace

void check_frame_size(int width, int height) {
    if (width < 1 || height < 1)
        throw HostError("frame size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is empty");
    if (width > max_side || height > max_side || (long long)width * height > max_pixels)
        throw HostError("frame size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is too large (at most " + std::to_string(max_side) + " on a side and " +
                        std::to_string(max_pixels) + " pixels)");
}

std::vector<std::string> left_out_of(const VideoInfo& info, const Holds& holds) {
    std::vector<std::string> out;
    if (!holds.rotation && info.display_matrix.size() == 9) {
        const std::int32_t* m = info.display_matrix.data();
        // Counter-clockwise degrees, as FFmpeg reports a display matrix.
        const long degrees = std::lround(-std::atan2(double(m[1]), double(m[0])) * 180 / M_PI);
        const bool identity = m[0] == 65536 && m[1] == 0 && m[3] == 0 && m[4] == 65536;
        if (!identity) out.push_back("the display rotation (" + std::to_string(degrees) + "°)");
    }
    if (!holds.aspect && info.sar_num > 0 && info.sar_num != info.sar_den)
        out.push_back("the sample aspect ratio " + std::to_string(info.sar_num) + ":" +
                      std::to_string(info.sar_den));
    if (!holds.fields &&
        (info.field_order == FieldOrder::top_first || info.field_order == FieldOrder::bottom_first))
        out.push_back(std::string("the field order (") +
                      (info.field_order == FieldOrder::top_first ? "top" : "bottom") + " first)");
    if (!holds.alpha && info.alpha) out.push_back("the input's alpha (dropped)");
    if (!holds.streams) out.insert(out.end(), info.other_streams.begin(), info.other_streams.end());
    return out;
}

void print_left_out(const VideoWriter& writer, const std::string& path) {
    print_left_out(writer.left_out(), path);
}

void print_left_out(const std::vector<std::string>& items, const std::string& path) {
    if (items.empty()) return;
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    std::fprintf(notes(), "velvane: note: %s does not keep %s\n", path.c_str(), text.c_str());
}

}  // namespace host
